#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace asio {
class io_context;
}

namespace pellory::platform {

// A server of newline-terminated lines on a listening Unix socket, run by an Asio context.
// Only peers of this user are served; a peer whose line outgrows the bound is disconnected.
class LineServer {
 public:
  // Sends one line back to the peer that wrote the request (the newline is added); callable
  // from any thread, any number of times. Lines to a peer that has gone are dropped.
  using Reply = std::function<void(std::string line)>;
  // Called on a runtime thread for each complete line (without its newline).
  using Handler = std::function<void(std::string line, Reply reply)>;

  // Takes ownership of `listening_fd` (see listen_unix) and starts accepting at once.
  static std::shared_ptr<LineServer> start(asio::io_context& io, int listening_fd,
                                           std::size_t max_line_bytes, Handler handler);

  virtual ~LineServer() = default;
  // Stops accepting; connections already open run to their end.
  virtual void stop() = 0;
};

}  // namespace pellory::platform
