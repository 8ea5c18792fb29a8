#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace asio {
class io_context;
}

namespace pellory::platform {

// What one server grants its peers. A peer that breaks a bound is disconnected; the server
// itself keeps serving the others.
struct LineLimits {
  std::size_t max_line_bytes = 0;
  // Connections served at once; a new peer beyond this replaces the oldest connection (an idle
  // one, since peers of ours send their lines at once).
  std::size_t max_connections = 16;
  // Time a peer has for each line, from its connection or its previous line; zero for none
  // (peers that idle between requests by design).
  std::chrono::milliseconds line_deadline{0};
};

// After a failed accept (out of descriptors, for example) the server waits before trying again,
// doubling the pause up to the longest, instead of retrying at once.
inline constexpr std::chrono::milliseconds kAcceptRetryFirst{50};
inline constexpr std::chrono::milliseconds kAcceptRetryLongest{2000};

// A server of newline-terminated lines on a listening Unix socket, run by an Asio context.
// Only peers of this user are served.
class LineServer {
 public:
  // Sends one line back to the peer that wrote the request (the newline is added); callable
  // from any thread, any number of times. Lines to a peer that has gone are dropped.
  using Reply = std::function<void(std::string line)>;
  // Called on a runtime thread for each complete line (without its newline).
  using Handler = std::function<void(std::string line, Reply reply)>;

  // Takes ownership of `listening_fd` (see listen_unix) and starts accepting at once.
  static std::shared_ptr<LineServer> start(asio::io_context& io, int listening_fd,
                                           LineLimits limits, Handler handler);

  virtual ~LineServer() = default;
  // Stops accepting; connections already open run to their end.
  virtual void stop() = 0;
};

}  // namespace pellory::platform
