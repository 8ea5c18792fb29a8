/*
 * An input stream over a list of byte blocks that spreads its asynchronous reads out in time.
 * Reads copy from the blocks in order and count the bytes handed on; once a slice is full, the
 * read's answer waits for a timer on the main loop. Synchronous reads share the same position but
 * neither pause nor count towards a slice. The state is made with the GObject, filled by
 * paced_stream() and freed on finalize.
 */
#include "shell/gtk/paced_stream.hpp"

#include <algorithm>
#include <cstring>

namespace pellory::shell::gtk {

namespace {

struct PaceState {
  std::vector<GBytes*> parts;
  std::size_t part = 0;    // the part being read
  std::size_t offset = 0;  // within that part
  Pace pace{};
  std::size_t slice_handed = 0;  // bytes handed on since the last pause
};

// The parent comes first, as GObject requires: it lets a GInputStream pointer be cast to this type
// and back.
struct PacedStream {
  GInputStream parent;
  PaceState* state;
};

struct PacedStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(PacedStream, paced_stream_object, G_TYPE_INPUT_STREAM)

PaceState& state_of(GInputStream* stream) {
  return *reinterpret_cast<PacedStream*>(stream)->state;
}

// Copies the next bytes, up to `count`, across parts; 0 at the end.
gssize copy_out(PaceState& state, void* buffer, std::size_t count) {
  std::size_t copied = 0;
  auto* out = static_cast<char*>(buffer);
  // For example, with blocks of 3 and 5 bytes and a count of 4, the first round takes 3 and moves
  // to the next block, the second takes 1 and leaves offset at 1.
  while (copied < count && state.part < state.parts.size()) {
    std::size_t size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(state.parts[state.part], &size));
    const std::size_t taken = std::min(count - copied, size - state.offset);
    // An empty block may have null data, so memcpy is skipped; the check below then steps past the
    // block.
    if (taken > 0) std::memcpy(out + copied, data + state.offset, taken);
    copied += taken;
    state.offset += taken;
    if (state.offset == size) {
      ++state.part;
      state.offset = 0;
    }
  }
  return static_cast<gssize>(copied);
}

gssize read_now(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  return copy_out(state_of(stream), buffer, count);
}

// Ends a paused read. The bytes are already in the caller's buffer and only their count was held
// back; a cancel during the pause gives an error instead, with the position already moved on.
gboolean answer_after_pause(gpointer data) {
  GTask* task = G_TASK(data);
  if (!g_task_return_error_if_cancelled(task)) {
    g_task_return_int(task, GPOINTER_TO_SIZE(g_task_get_task_data(task)));
  }
  return G_SOURCE_REMOVE;
}

void read_paced(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable,
                GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  // Checked before copying, so that a read cancelled beforehand uses up no bytes.
  if (g_task_return_error_if_cancelled(task)) return g_object_unref(task);
  PaceState& state = state_of(stream);
  const gssize handed = copy_out(state, buffer, count);
  state.slice_handed += static_cast<std::size_t>(handed);
  // The end of the stream is answered without a pause. With a slice of 100 bytes and reads of 60,
  // the first is answered promptly, the second brings the sum to 120 and waits, and counting
  // starts again at 0.
  if (handed == 0 || state.slice_handed < state.pace.slice_bytes) {
    g_task_return_int(task, handed);  // GTask answers on a later turn of the loop
    return g_object_unref(task);
  }
  state.slice_handed = 0;
  // The count itself travels in the pointer, so there is nothing to free.
  g_task_set_task_data(task, GSIZE_TO_POINTER(static_cast<gsize>(handed)), nullptr);
  GSource* pause = g_timeout_source_new(static_cast<guint>(state.pace.pause.count()));
  g_source_set_name(pause, kPauseSourceName);
  g_task_attach_source(task, pause, answer_after_pause);  // the source holds the task
  g_source_unref(pause);
  g_object_unref(task);
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

// Closing releases nothing; the blocks stay referenced until finalize.
gboolean close_now(GInputStream*, GCancellable*, GError**) {
  return TRUE;
}

// Closing holds nothing up: no thread is needed for it.
void close_soon(GInputStream* stream, int, GCancellable* cancellable, GAsyncReadyCallback callback,
                gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_return_boolean(task, TRUE);
  g_object_unref(task);
}

gboolean close_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_boolean(G_TASK(result), error);
}

void paced_stream_object_finalize(GObject* object) {
  PaceState* state = reinterpret_cast<PacedStream*>(object)->state;
  for (GBytes* part : state->parts)
    g_bytes_unref(part);
  delete state;
  G_OBJECT_CLASS(paced_stream_object_parent_class)->finalize(object);
}

void paced_stream_object_class_init(PacedStreamClass* type) {
  G_OBJECT_CLASS(type)->finalize = paced_stream_object_finalize;
  GInputStreamClass* stream = G_INPUT_STREAM_CLASS(type);
  stream->read_fn = read_now;
  stream->read_async = read_paced;
  stream->read_finish = read_finish;
  stream->close_fn = close_now;
  stream->close_async = close_soon;
  stream->close_finish = close_finish;
}

// GObject allocates the instance without running C++ constructors, so the state is made here with
// new and deleted in finalize.
void paced_stream_object_init(PacedStream* stream) {
  stream->state = new PaceState();
}

}  // namespace

GObjectPtr<GInputStream> paced_stream(const std::vector<GBytes*>& parts, Pace pace) {
  auto* stream = static_cast<PacedStream*>(g_object_new(paced_stream_object_get_type(), nullptr));
  // Each block gets a reference of the stream's own, so the caller may drop its references after
  // this call.
  for (GBytes* part : parts)
    stream->state->parts.push_back(g_bytes_ref(part));
  stream->state->pace = pace;
  return GObjectPtr<GInputStream>(G_INPUT_STREAM(stream));
}

}  // namespace pellory::shell::gtk
