#pragma once

// The recordings a page is playing, offered to the web view's media engine over loopback HTTP:
// WebKitGTK's media pipeline reads http addresses with byte ranges, but not our own schemes.
// A range is answered whole, to the end the request names: the pipeline takes an answer's
// length for the rest of the file, so an answer cut short ends the recording there for it.
// Each file is put on the shelf under a fresh unguessable token when a page asks to play it
// and taken off when the page lets it go; the server answers GET requests for
// "/<token>" only, checks the Host header (so a page elsewhere that rebinds a name to
// 127.0.0.1 is refused) and reads nothing but the shelved files.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.hpp"
#include "shell/plugins/asset_protocol.hpp"
#include "shell/plugins/confined_file.hpp"
#include "shell/plugins/read_scope.hpp"

namespace pellory::shell::plugins {

// Files on the shelf at once: a reader and a few popped-out card windows. Putting one more
// takes the oldest off, so a page that never lets go cannot pile up open files.
inline constexpr std::size_t kMaxShelvedMedia = 8;
// Random bytes of a token (shown as twice as many hex digits): far beyond guessing.
inline constexpr std::size_t kMediaTokenBytes = 24;

// One file on the shelf; shared with the answers that are reading it.
struct ShelvedMedia {
  UniqueFd fd;
  std::uint64_t size = 0;
  std::string content_type;
};

// What the server answers one request with.
struct MediaAnswer {
  int status = 404;
  HeaderList headers;
  std::shared_ptr<const ShelvedMedia> file;  // the bytes come from here when set
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The parts of a request the server decides by.
struct MediaRequest {
  std::string_view method;
  std::string_view path;  // the request's path, without the query
  std::optional<std::string_view> host;
  std::optional<std::string_view> range;
};

class MediaShelf {
 public:
  // Opens the page's path (confined to `scope`, a regular file) and shelves it: the path part
  // of its address, "/<token>".
  Result<std::string> put(const ReadScope& scope, std::string_view path);
  // Shelves a regular file the host opened itself; `name` gives its type by its extension.
  Result<std::string> put_open(UniqueFd fd, std::string_view name);

  // Takes the file of an address path off the shelf; an unknown path is no error.
  void take(std::string_view address_path);

  // The answer to a request arriving at the server whose own "host:port" is `authority`.
  MediaAnswer answer(const MediaRequest& request, std::string_view authority) const;

  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const ShelvedMedia>, std::less<>> files_;
  std::map<std::uint64_t, std::string> order_;  // put order → token, oldest first
  std::uint64_t next_ = 0;
};

}  // namespace pellory::shell::plugins
