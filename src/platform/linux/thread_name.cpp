/*
 * Names the calling thread through pthreads, ignoring whether the name was accepted.
 */
#include "platform/linux/thread_name.hpp"

#include <pthread.h>

namespace pellory::platform {

void name_this_thread(const std::string& name) {
  pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace pellory::platform
