/*
 * Runs one io_context on a fixed number of threads, from construction until stop(), which the
 * destructor also calls.
 */
#include "shell/runtime.hpp"

#include <asio.hpp>
#include <thread>
#include <vector>

#include "platform/linux/thread_name.hpp"

namespace pellory::shell {

struct Runtime::State {
  asio::io_context io;
  // Keeps run() from returning while there is nothing to do; without it the threads could end
  // before the first task is posted.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
};

Runtime::Runtime(unsigned threads) : state_(std::make_unique<State>()) {
  for (unsigned i = 0; i < threads; ++i) {
    state_->threads.emplace_back([state = state_.get()] {
      platform::name_this_thread("runtime");
      state->io.run();
    });
  }
}

Runtime::~Runtime() {
  stop();
}

asio::io_context& Runtime::io() {
  return state_->io;
}

void Runtime::stop() {
  state_->work.reset();
  // Makes run() return as soon as possible; handlers still queued are not waited for.
  state_->io.stop();
  for (auto& thread : state_->threads) {
    if (thread.joinable()) thread.join();
  }
  state_->threads.clear();
}

}  // namespace pellory::shell
