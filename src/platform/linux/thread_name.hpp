#pragma once

// Naming threads so that debuggers and `top -H` tell them apart.

#include <string>

namespace pellory::platform {

// Names the calling thread; the kernel keeps 15 bytes and refuses longer names, leaving the
// thread as it was, which is harmless.
void name_this_thread(const std::string& name);

}  // namespace pellory::platform
