#pragma once

#include <functional>

namespace pellory::shell::gtk::plugins {

// True on the thread that owns GLib's default main context (the toolkit's thread).
bool on_main_thread();

// Runs `work` on the main thread soon; callable from any thread.
void post_to_main(std::function<void()> work);

}  // namespace pellory::shell::gtk::plugins
