#pragma once

// The platform backend's side of the shell's plug-ins: the opener, the folder picker and the
// message dialogs, plus what the backend registers with the builder itself (the asset scheme on
// the windows' web context and the tray's page commands).

#include <functional>
#include <memory>

#include "shell/dialogs.hpp"
#include "shell/plugins/opener.hpp"
#include "shell/plugins/read_scope.hpp"
#include "shell/shell.hpp"

namespace pellory::shell {

struct NativePlugins {
  std::unique_ptr<plugins::SystemOpener> opener;
  std::unique_ptr<FolderPicker> picker;
  std::unique_ptr<MessageDialogs> dialogs;
};

// `application` gives the running application once it is built (null before); dialogs and the
// picker are parented to its windows. `asset_scope` must outlive the application.
NativePlugins install_native_plugins(Builder& builder, const plugins::ReadScope& asset_scope,
                                     std::function<Application*()> application);

}  // namespace pellory::shell
