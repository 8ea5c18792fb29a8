#include "platform/linux/software_drawing.hpp"

#include <cstdlib>

namespace pellory::platform {

namespace {

// GDK's GL switch, read while the display opens.
constexpr const char* kToolkitGl = "GDK_GL";
// WebKit's switch for the renderer that shares buffers with a GPU, read by the web views.
constexpr const char* kWebKitDmaBuf = "WEBKIT_DISABLE_DMABUF_RENDERER";

}  // namespace

SoftwareDrawing SoftwareDrawing::prepare(bool has_gpu) {
  SoftwareDrawing drawing;
  if (has_gpu) return drawing;
  drawing.set_toolkit_setting_ = std::getenv(kToolkitGl) == nullptr;
  if (drawing.set_toolkit_setting_) setenv(kToolkitGl, "disable", 0);
  setenv(kWebKitDmaBuf, "1", 0);
  return drawing;
}

void SoftwareDrawing::toolkit_started() {
  if (set_toolkit_setting_) unsetenv(kToolkitGl);
  set_toolkit_setting_ = false;
}

}  // namespace pellory::platform
