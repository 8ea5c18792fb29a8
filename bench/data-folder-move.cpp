// Moving a data folder of many small files across file systems, the way the command
// `apply_data_folder_choice` does it: the rename fails across devices, so every file is copied.
// Prints figures only.
// Usage: pellory_bench_data_folder [--quick] [files=5000] [runs=3] [from=/var/tmp] [to=/dev/shm]
// (--quick: 200 files, one run, unless told otherwise)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "data_folder/context.hpp"
#include "data_folder/move.hpp"
#include "lib/app_local.hpp"

namespace fs = std::filesystem;
using namespace pellory;

namespace {

// About the size of one card record as the store writes it.
constexpr std::size_t kCardFileBytes = 700;
// Cards per canvas folder, so the tree has the depth of a real data folder.
constexpr int kCardsPerCanvas = 1000;

// Both places lie under the run's temporary folder, so the command sees this tree and not the
// user's own folders.
class BenchFolders : public StandardFolders {
 public:
  explicit BenchFolders(fs::path app_data) : app_data_(std::move(app_data)) {}
  Result<fs::path> documents() const override { return app_data_ / "Documents"; }
  Result<fs::path> app_local_data() const override { return app_data_; }

 private:
  fs::path app_data_;
};

// Grants every path and records nothing, so access handling adds next to nothing to the measured
// time.
class OpenScope : public data_folder::AccessScope {
 public:
  Result<void> allow(const fs::path&) override { return {}; }
};

// Counts the events and drops their content; the total is printed with each run's time.
class CountedProgress : public data_folder::ProgressEvents {
 public:
  void send(const data_folder::Progress&) override { ++events; }
  int events = 0;
};

// `mkdtemp` writes the unique name over the six X characters in place, which is why the pattern is
// a mutable string and is itself the returned path.
fs::path make_temp_folder(const fs::path& base) {
  std::string pattern = (base / "pellory-bench-XXXXXX").native();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

// Creates a canvas folder only when its first card comes up, because `std::ofstream` makes no
// directories. With 5000 files, cards 0 to 999 go to "Canvas 0", card 1000 opens "Canvas 1", and
// the last folder is "Canvas 4".
void seed_data_folder(const fs::path& root, int files) {
  const std::string card(kCardFileBytes, 'x');
  std::ofstream(root / "pellory.json") << "{\n  \"formatVersion\": 2\n}\n";
  for (int i = 0; i < files; ++i) {
    const fs::path cards =
        root / "canvases" / ("Canvas " + std::to_string(i / kCardsPerCanvas)) / ".pellory/cards";
    if (i % kCardsPerCanvas == 0) fs::create_directories(cards);
    std::ofstream(cards / ("card-" + std::to_string(i) + ".json")) << card;
  }
}

// Sorts its own copy, so the caller's order stays. The list must not be empty; an even count gives
// the upper of the two middle values, so four runs yield the third smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string_view(argv[1]) == "--quick";
  // Dropping the flag shifts the remaining arguments down, so the positions below hold with or
  // without it.
  if (quick) {
    --argc;
    ++argv;
  }
  const int files = argc > 1 ? std::atoi(argv[1]) : quick ? 200 : 5000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : quick ? 1 : 3;
  const fs::path from_base = argc > 3 ? argv[3] : "/var/tmp";
  const fs::path to_base = argc > 4 ? argv[4] : "/dev/shm";
  // `atoi` turns text that is no number into 0, which is refused here too. At least one run also
  // means `median` gets a value to return.
  if (files <= 0 || runs <= 0) {
    std::fprintf(stderr, "files and runs must be positive\n");
    return 1;
  }
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    // Each run gets new folders, so no run finds files left by the one before.
    const fs::path from = make_temp_folder(from_base);
    const fs::path to = make_temp_folder(to_base);
    seed_data_folder(from / "Pellory", files);
    BenchFolders folders(from / "app");
    data_folder::DataFolder state;
    OpenScope scope;
    data_folder::Context context{state, folders, {scope, scope}};
    state.place(from / "Pellory");
    // Only the parent of the target exists at this point; "Pellory" inside it has not been
    // created.
    state.set_pending_choice(to / "Pellory");
    CountedProgress progress;

    // The clock covers the command alone: seeding comes before it and removal after it.
    const auto start = std::chrono::steady_clock::now();
    auto moved = data_folder::apply_data_folder_choice(context, progress, "main");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!moved) {
      std::fprintf(stderr, "move failed: %s\n", moved.error().message.c_str());
      return 1;
    }
    seconds.push_back(took.count());
    std::printf("  run %d: %.3f s, %d progress events\n", run + 1, took.count(), progress.events);
    fs::remove_all(from);
    fs::remove_all(to);
  }
  std::printf("data folder move %s -> %s, %d files of %zu bytes: median %.3f s (%.0f files/s)\n",
              from_base.c_str(), to_base.c_str(), files, kCardFileBytes, median(seconds),
              files / median(seconds));
  return 0;
}
