#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace pellory {

// Why a job on a sized thread produced nothing.
struct SizedThreadFailure {
  enum class Kind {
    kNotStarted,  // the system refused the thread; `detail` is its error text
    kJobFailed,   // the job ended by throwing; `detail` is what it threw, if readable
  };
  Kind kind;
  std::string detail;
};

// Runs `job` on a new thread with exactly `stack_bytes` of stack and the given name (at most
// 15 bytes, the kernel's limit), and waits for it. Returns nothing when the job finished.
std::optional<SizedThreadFailure> run_on_sized_thread(std::size_t stack_bytes,
                                                      const std::string& name,
                                                      const std::function<void()>& job);

}  // namespace pellory
