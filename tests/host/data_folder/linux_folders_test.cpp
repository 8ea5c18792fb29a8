/*
 * Checks where the Documents and application-data folders are found under different environment
 * variables. Each case goes through in_child(), which sets the variables in a forked process, runs
 * one lookup there and returns its text through a pipe. A failed lookup comes back as text
 * starting with "error: ", so one comparison covers both outcomes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "platform/linux/folders.hpp"
#include "support.hpp"

namespace pellory::linux_folders {
namespace {

using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

// GLib reads the user's folder settings once per process, so each lookup runs in a child
// process with its own environment; the child writes its answer to a pipe.
std::string in_child(const std::map<std::string, std::optional<std::string>>& environment,
                     const std::function<std::string()>& lookup) {
  int ends[2];
  if (::pipe(ends) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    // An empty optional removes the variable, which is not the same as setting it to an empty
    // string.
    for (const auto& [name, value] : environment) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    const std::string answer = lookup();
    (void)!::write(ends[1], answer.data(), answer.size());
    _exit(0);
  }
  ::close(ends[1]);
  std::string answer;
  char chunk[512];
  // read() returns 0 only once every write end is closed, so the parent must close its own copy
  // first or this loop would never end. Reading before waitpid() also keeps a long answer from
  // blocking the child on a full pipe.
  for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;)
    answer.append(chunk, got);
  ::close(ends[0]);
  ::waitpid(child, nullptr, 0);
  return answer;
}

std::string documents() {
  auto folder = documents_folder();
  return folder ? folder.value().native() : "error: " + error_text(folder);
}

std::string app_data() {
  auto folder = LinuxStandardFolders("app.pellory.test").app_local_data();
  return folder ? folder.value().native() : "error: " + error_text(folder);
}

TEST(LinuxFolders, DocumentsFromUserDirsElseHome) {
  TempFolder home;
  const std::string h = home.path().native();
  // $HOME is written literally here and expanded by the lookup, giving Papers under the case's
  // home.
  write_file(home / "configured/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  fs::create_directories(home / "empty-config");
  struct Case {
    std::optional<std::string> home, config;
    std::string expected;
  } cases[] = {
      {h, h + "/configured", h + "/Papers"},
      {h, h + "/empty-config", h + "/Documents"},
      {std::nullopt, h + "/empty-config", "error: the Documents folder could not be found"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in_child({{"HOME", c.home}, {"XDG_CONFIG_HOME", c.config}}, documents), c.expected)
        << c.config.value_or("");
  }
}

// A relative XDG_DATA_HOME is treated as if unset: "relative/data" gives the same path under
// .local/share as no value. With HOME missing too, the lookup fails.
TEST(LinuxFolders, AppDataUnderXdgDataHomeWhenAbsolute) {
  struct Case {
    std::optional<std::string> home, data_home;
    std::string expected;
  } cases[] = {
      {"/home/u", "/data", "/data/app.pellory.test"},
      {"/home/u", "relative/data", "/home/u/.local/share/app.pellory.test"},
      {"/home/u", std::nullopt, "/home/u/.local/share/app.pellory.test"},
      {std::nullopt, std::nullopt, "error: the application-data folder could not be found"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in_child({{"HOME", c.home}, {"XDG_DATA_HOME", c.data_home}}, app_data), c.expected);
  }
}

}  // namespace
}  // namespace pellory::linux_folders
