#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "shell/shell.hpp"

namespace pellory::shell::gtk {

// Runs once the windows' web context exists, before any window loads a page: the place to
// register further URI schemes on it.
using WebContextHook = std::function<void(const Context& context, WebKitWebContext* web_context)>;
void add_web_context_hook(Builder& builder, WebContextHook hook);

// Runs while building, with the context, to add commands that need it.
using BuildHook = std::function<void(const Context& context, CommandRegistry& commands)>;
void add_build_hook(Builder& builder, BuildHook hook);

}  // namespace pellory::shell::gtk
