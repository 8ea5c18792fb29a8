#pragma once

#include <memory>

namespace asio {
class io_context;
}

namespace pellory::shell {

// The shell's async runtime: one Asio context run by a small pool of threads. Sockets and
// background tasks run here; work for the toolkit goes back through the application's dispatch.
class Runtime {
 public:
  explicit Runtime(unsigned threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io();
  // Stops the context and joins its threads; safe to call more than once.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pellory::shell
