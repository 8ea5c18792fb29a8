/*
 * Lays four input-only bands over a window's content and turns pointer events on them into resize
 * cursors and resize drags. Motion and press both find the edge afresh from the pointer's place in
 * the whole window, so a band can stand for a corner as well as its own side. The drag itself is
 * handed to the window system.
 */
#include "shell/gtk/resize_edges.hpp"

#include "shell/frame_edges.hpp"

namespace pellory::shell::gtk {

namespace {

constexpr guint kPrimaryButton = 1;
// The edge whose pointer a band shows now, kept on the band (plus one, so that the unset
// value reads as no edge) so that the pointer changes only when the edge does.
constexpr const char* kShownEdgeKey = "pellory-shown-edge";
constexpr int kNoEdge = -1;

GdkWindowEdge gdk_edge(FrameEdge edge) {
  switch (edge) {
    case FrameEdge::kNorthWest:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case FrameEdge::kNorth:
      return GDK_WINDOW_EDGE_NORTH;
    case FrameEdge::kNorthEast:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case FrameEdge::kWest:
      return GDK_WINDOW_EDGE_WEST;
    case FrameEdge::kEast:
      return GDK_WINDOW_EDGE_EAST;
    case FrameEdge::kSouthWest:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case FrameEdge::kSouth:
      return GDK_WINDOW_EDGE_SOUTH;
    case FrameEdge::kSouthEast:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new edge is not handled.
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

const char* cursor_name(FrameEdge edge) {
  switch (edge) {
    case FrameEdge::kNorthWest:
      return "nw-resize";
    case FrameEdge::kNorth:
      return "n-resize";
    case FrameEdge::kNorthEast:
      return "ne-resize";
    case FrameEdge::kWest:
      return "w-resize";
    case FrameEdge::kEast:
      return "e-resize";
    case FrameEdge::kSouthWest:
      return "sw-resize";
    case FrameEdge::kSouth:
      return "s-resize";
    case FrameEdge::kSouthEast:
      return "se-resize";
  }
  return "default";
}

// The edge under a point of a band, judged against the whole window.
std::optional<FrameEdge> edge_under(GtkWidget* band, double x, double y) {
  GtkWidget* window = gtk_widget_get_toplevel(band);
  int window_x = 0;
  int window_y = 0;
  // Event positions are relative to the band, while the edge depends on the window's full size.
  // Translation fails when the two widgets are not both realized or share no ancestor, and then
  // there is no edge.
  if (!gtk_widget_translate_coordinates(band, window, static_cast<int>(x), static_cast<int>(y),
                                        &window_x, &window_y)) {
    return std::nullopt;
  }
  return frame_edge_at(window_x, window_y, gtk_widget_get_allocated_width(window),
                       gtk_widget_get_allocated_height(window));
}

gboolean on_motion(GtkWidget* band, GdkEventMotion* event, gpointer) {
  const auto edge = edge_under(band, event->x, event->y);
  const int shown = edge ? static_cast<int>(*edge) : kNoEdge;
  // Unset data reads as 0, which less one is -1, the same as kNoEdge: a first motion over no edge
  // changes nothing. An edge of value 0 is stored as 1 and so stays distinct from unset.
  if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(band), kShownEdgeKey)) - 1 == shown) {
    return FALSE;
  }
  g_object_set_data(G_OBJECT(band), kShownEdgeKey, GINT_TO_POINTER(shown + 1));
  GdkCursor* cursor =
      edge ? gdk_cursor_new_from_name(gtk_widget_get_display(band), cursor_name(*edge)) : nullptr;
  // A null cursor makes the band's window use its parent's again. GDK keeps its own reference, so
  // ours is dropped after.
  gdk_window_set_cursor(event->window, cursor);
  if (cursor) g_object_unref(cursor);
  return FALSE;
}

gboolean on_press(GtkWidget* band, GdkEventButton* event, gpointer) {
  // GTK also sends double and triple presses as events of their own types; only the plain press
  // starts a drag. Returning FALSE lets other handlers see the event.
  if (event->type != GDK_BUTTON_PRESS || event->button != kPrimaryButton) return FALSE;
  const auto edge = edge_under(band, event->x, event->y);
  if (!edge) return FALSE;
  // The drag takes root coordinates and the time of the press, since the window manager may carry
  // it on from there.
  gtk_window_begin_resize_drag(GTK_WINDOW(gtk_widget_get_toplevel(band)), gdk_edge(*edge),
                               static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

// A size of -1 sets no minimum in that direction, where GTK_ALIGN_FILL stretches the band along
// its side.
GtkWidget* band(GtkAlign halign, GtkAlign valign, int width, int height) {
  GtkWidget* box = gtk_event_box_new();
  // Input only: the page shows through.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
  gtk_widget_set_halign(box, halign);
  gtk_widget_set_valign(box, valign);
  gtk_widget_set_size_request(box, width, height);
  gtk_widget_add_events(box, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  g_signal_connect(box, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
  g_signal_connect(box, "button-press-event", G_CALLBACK(on_press), nullptr);
  return box;
}

}  // namespace

// `content` must have no parent yet and the window no child, as each container here adopts what it
// is given. The bands are top, bottom, left and right; where two overlap in a corner the later one
// lies on top, which is harmless to the result because the edge is judged by the window.
ResizeEdges::ResizeEdges(GtkWindow* window, GtkWidget* content) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  bands_ = {
      band(GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kResizeBandPx),
      band(GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kResizeBandPx),
      band(GTK_ALIGN_START, GTK_ALIGN_FILL, kResizeBandPx, -1),
      band(GTK_ALIGN_END, GTK_ALIGN_FILL, kResizeBandPx, -1),
  };
  for (GtkWidget* side : bands_)
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), side);
  gtk_container_add(GTK_CONTAINER(window), overlay);
}

// A hidden band receives no pointer events, so the content beneath gets them up to the window's
// border. Only the bands change here; the overlay and the content keep their visibility.
void ResizeEdges::set_shown(bool shown) {
  for (GtkWidget* side : bands_)
    gtk_widget_set_visible(side, shown);
}

}  // namespace pellory::shell::gtk
