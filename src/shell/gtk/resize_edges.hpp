#pragma once

#include <gtk/gtk.h>

#include <array>

namespace pellory::shell::gtk {

// Invisible bands along the sides of a window without the system's frame, which resize the
// window as that frame would. They lie over the window's content and take the pointer only
// within their few pixels.
class ResizeEdges {
 public:
  // Puts `content` into the window with the bands above it.
  ResizeEdges(GtkWindow* window, GtkWidget* content);

  // A window that fills its place (maximised, full screen, tiled) has no edges to drag.
  void set_shown(bool shown);

 private:
  std::array<GtkWidget*, 4> bands_{};  // owned by the window's widget tree
};

}  // namespace pellory::shell::gtk
