#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>

namespace pellory::shell::gtk {

// WebKit makes the values of the pages' messages and of script results in one script context
// that it shares across the process, drops after ten seconds without use and makes anew at
// the next message. Letting such a context's virtual machine go crashed the process now and
// then (in WebKitGTK 2.50, in the machine's strings, while a page's text was being captured):
// so none goes. Each context a value comes in is held for the rest of the run, and a light
// call into a window every few seconds (`kScriptContextCallPeriodSeconds`) keeps WebKit
// using the one it has, so that it makes no other and the one held stays the only one.

// Holds `context` for the rest of the run; one reference each, however often it comes.
void hold_script_context(JSCContext* context);

// How many contexts have come so far; one in a run whose calls kept WebKit's context in use.
std::size_t held_script_contexts();

// How often the shell calls into a window so that WebKit's context is never unused for long.
inline constexpr unsigned kScriptContextCallPeriodSeconds = 4;

// Calls into `view` with an argument, which WebKit makes in its shared context at once (the
// page need not answer); the result's context is held like any other.
void use_script_context(WebKitWebView* view);

// How many such calls were made, for tests that wait out WebKit's idle time.
std::size_t script_context_calls();

}  // namespace pellory::shell::gtk
