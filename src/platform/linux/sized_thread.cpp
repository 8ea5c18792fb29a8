/*
 * Runs a job on a new POSIX thread with a chosen stack size and blocks the caller until it ends. A
 * failure travels back in a record on the caller's stack, which the new thread fills and the
 * caller reads after joining.
 */
#include "lib/sized_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>

#include "platform/linux/thread_name.hpp"

namespace pellory {

namespace {

struct ThreadJob {
  const std::string& name;
  const std::function<void()>& job;
  std::optional<SizedThreadFailure> failure;
};

void* thread_main(void* raw) {
  auto* task = static_cast<ThreadJob*>(raw);
  platform::name_this_thread(task->name);
  // An exception that left the thread's start function would end the whole process, so none may
  // pass this point.
  try {
    task->job();
  } catch (const std::exception& e) {
    task->failure = SizedThreadFailure{SizedThreadFailure::Kind::kJobFailed, e.what()};
  } catch (...) {
    task->failure = SizedThreadFailure{SizedThreadFailure::Kind::kJobFailed, ""};
  }
  return nullptr;
}

SizedThreadFailure not_started(int code) {
  return SizedThreadFailure{SizedThreadFailure::Kind::kNotStarted, std::strerror(code)};
}

}  // namespace

std::optional<SizedThreadFailure> run_on_sized_thread(std::size_t stack_bytes,
                                                      const std::string& name,
                                                      const std::function<void()>& job) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return not_started(rc);
  ThreadJob task{name, job, std::nullopt};
  pthread_t thread;
  // A size the system refuses leaves its code in rc, and no thread is created.
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &task);
  pthread_attr_destroy(&attr);
  if (rc != 0) return not_started(rc);
  // The thread uses references into this frame, so it must end before the function returns.
  pthread_join(thread, nullptr);
  return task.failure;
}

}  // namespace pellory
