#pragma once

// Reads the host makes before the main page asks for them. The web process takes a long while to
// start; meanwhile the host reads what the main page reads first from its data folder (the
// manifest, the canvas list, each canvas's record, then the first canvas's cards, groups and
// state) with the same commands, scope and arguments the page uses. The page's first matching
// call is answered from that read, once; any later call goes to the disk. A write into the data
// folder drops every read of its path, of a folder above it or of anything below it, also one
// still under way. Another program may change the folder too (a sync tool, an editor): each
// read is stamped with what the file system said of its files just before it, and is served
// only while a fresh look says the same; otherwise the page's call goes to the disk. The page
// may also take every read at once (take_all), in one trip instead of a chain of calls that each
// wait for the page's thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.hpp"
#include "shell/commands.hpp"
#include "shell/plugins/read_scope.hpp"
#include "shell/plugins/read_stamps.hpp"

namespace pellory::shell::plugins {

// A data folder with more canvases than this has only the first of them read ahead: each canvas
// record is a small read, and a page with many canvases waits on them anyway.
inline constexpr std::size_t kMaxCanvasesReadAhead = 64;

// A canvas record holds a title, a date and a camera: a file larger than this is not one, and is
// answered as too large rather than read whole (the page then reads only its start).
inline constexpr std::uint64_t kMaxCanvasRecordBytes = 1024 * 1024;

// Answers that nobody may ever take are held at most this many bytes together; a larger canvas
// is read when the page asks, as it was before.
inline constexpr std::uint64_t kMaxBytesHeldAhead = 64ull * 1024 * 1024;

// What the main page reads first below a data folder, relative to it.
inline constexpr std::string_view kManifestName = "pellory.json";
inline constexpr std::string_view kCanvasesFolder = "canvases";
inline constexpr std::string_view kCanvasRecord = ".pellory/canvas.json";
inline constexpr std::string_view kCardsFolder = ".pellory/cards";
inline constexpr std::string_view kGroupsFolder = ".pellory/groups";
inline constexpr std::string_view kNowRecord = ".pellory/now.json";
inline constexpr std::string_view kInkRecord = ".pellory/ink.json";
inline constexpr std::string_view kRecordSuffix = ".json";

class ReadsAhead {
 public:
  // A read handed over by take_all: the call it answers and the answer the page would get.
  struct TakenRead {
    std::string command;
    std::string path;
    std::string suffix;  // empty for a command that takes none
    bool ok = false;
    std::string text;  // the JSON text of the value, or the failure's text
  };
  using TakeAll = std::function<void(std::vector<TakenRead> reads)>;

  // `before_read` runs before each read starts, with the read's key (see read_key); `clock`
  // tells how recent a file's last change is when its read is stamped.
  explicit ReadsAhead(std::function<void(const std::string& key)> before_read = {},
                      StampClock clock = system_stamp_clock())
      : before_read_(std::move(before_read)), clock_(std::move(clock)) {}

  // Reads, on the calling thread, what the main page reads first from the data folder whose path
  // text (as the page receives it) is `root`. Each read is announced before it starts, so that a
  // page call for it waits for it instead of reading a second time.
  void read_first(const ReadScope& scope, const std::string& root);

  // The reads are about to start on another thread: a take_all that comes first waits for them.
  void starting();

  // Hands `done` every read made ahead that no page call took, once the reads have ended: at
  // once when they have (or never were to start), else on the reading thread when they end.
  // Each read handed over is taken as a page call takes it, so it is never served again. Never
  // waits.
  void take_all(TakeAll done);

  // Answers `call` from a read made ahead for it, now or once that read ends: true when it took
  // the call. Only the first call for each read is taken, and only while its files are as they
  // were read. Never waits for the disk beyond a look at those files.
  bool answer(const Call& call, const ReplyPtr& reply);

  // A write, append or removal at the page's path `path`: drops the reads of that path, of any
  // folder above it and of anything below it, and no such read starts any more.
  void forget(std::string_view path);

  // The data folder changed, or there is none to read: drops every read, and none starts any more.
  // A take_all waiting for the reads is answered with none.
  void forget_all();

 private:
  // An answer as the page receives it: the JSON text of a value, or a failure's text.
  struct Encoded {
    bool ok = false;
    std::string text;
  };
  struct Held {
    std::optional<Encoded> answer;  // none while the read runs
    ReplyPtr waiting;               // the page call that took it before it ended
    std::string path;               // the page's path text, for `forget`
    ReadStamp stamp;                // its files as they were just before the read
  };
  // A finished read taken out to be handed over, once a look at its files finds them unchanged.
  struct Finished {
    TakenRead read;
    ReadStamp stamp;
  };

  // Where the reads are: a take_all waits while they run.
  enum class Phase { kIdle, kReading, kEnded };

  // Announces a read; false when a write or a change of folder has ruled it out.
  bool announce(const std::string& key, const std::string& path);
  // No read is announced after this: writes need no longer be kept.
  void all_announced();
  // The reads ended: hands what they read to the take_all calls waiting for them.
  void reads_ended();
  // Takes every finished read that no page call took; the caller holds the lock.
  std::vector<Finished> take_finished();
  // Reads `key` now with `command` unless it was ruled out, and keeps or hands over the answer.
  Result<nlohmann::json> run(const std::string& key,
                             const std::function<Result<nlohmann::json>()>& command);
  void settle(const std::string& key, Encoded answer, ReadStamp stamp);
  static void respond(const ReplyPtr& reply, Encoded answer);
  bool ruled_out(const std::filesystem::path& path) const;

  const std::function<void(const std::string& key)> before_read_;
  const StampClock clock_;
  std::mutex mutex_;  // guards only reads and replacements of the fields below
  std::map<std::string, Held> held_;
  // Paths written before the last read was announced; none are kept once all are announced.
  std::vector<std::filesystem::path> written_;
  std::uint64_t held_bytes_ = 0;
  bool closed_ = false;     // no read is announced any more
  bool announced_ = false;  // every read has been announced
  Phase phase_ = Phase::kIdle;
  std::vector<TakeAll> takers_;  // take_all calls waiting for the reads to end
};

// The key of a read: the command with the arguments that pick what it reads.
std::string read_key(std::string_view command, std::string_view path, std::string_view suffix = {});

// `relative` below the data folder `root`, joined as the page joins them.
std::string page_join(const std::string& root, std::string_view relative);

// The canvas the main page opens first: the manifest's last opened one when it is among
// `canvases` (folder name with its record's answer), else the one created first; none without a
// readable canvas.
std::optional<std::string> first_canvas(
    const Result<nlohmann::json>& manifest,
    const std::vector<std::pair<std::string, Result<nlohmann::json>>>& canvases);

}  // namespace pellory::shell::plugins
