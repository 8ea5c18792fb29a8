#pragma once

namespace pellory::shell::gtk {

// Settings WebKit reads from the environment at start-up; set before the toolkit starts.
void prepare_webkit_environment();

}  // namespace pellory::shell::gtk
