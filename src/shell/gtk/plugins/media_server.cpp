#include "shell/gtk/plugins/media_server.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "shell/args.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/plugins/media_shelf.hpp"

namespace pellory::shell::gtk::plugins {

namespace {

using shell::plugins::MediaAnswer;
using shell::plugins::MediaShelf;

// A recording's answer is written a piece at a time, each read on a worker thread while the one
// before goes out, so an answer holds two pieces in memory however long its range and no window
// waits on the disk.
constexpr std::size_t kMediaPieceBytes = 256 * 1024;
// Connections waiting in the kernel to be accepted: a burst of connects waits there rather than
// having them dropped and tried again by the client a second later.
constexpr int kListenBacklog = 1024;
// Connections accepted in one turn of the main loop. A flood is taken a few at a time, so that
// the requests of the connections already accepted are read in between: the media engine's
// connection, which asks at once, has named its recording long before the flood behind it could
// push it out.
constexpr int kAcceptsPerTurn = 16;
// How long accepting rests after it failed for want of a descriptor (or for any other reason):
// the connections wait in the backlog meanwhile, and the loop does not spin on a listening
// socket that stays ready.
constexpr guint kAcceptRestMs = 250;

struct MediaServer;

// One accepted connection, from its acceptance until it is closed or libsoup lets it go. It
// goes to libsoup only once its first bytes have come: a silent connection costs no more than
// its socket.
struct Peer {
  MediaServer* media;
  GObjectPtr<GSocket> socket;
  // libsoup hands this very address back with each request, which names the connection.
  GObjectPtr<GSocketAddress> remote;
  std::uint64_t serial;           // acceptance order, oldest first
  GSource* first_bytes;           // watches for them until the connection is handed on
  GSocketConnection* connection;  // libsoup's once handed on; only watched
  guint deadline;                 // closes it unless it names a recording in time
  bool named;                     // it asked for a shelved recording
};

// One answer waiting for a place, paused until one frees up.
struct WaitingAnswer {
  GObjectPtr<SoupServerMessage> message;
  MediaAnswer answer;
};

// The loopback server and its shelf; made on the main thread when a page first plays a file.
// Connections are accepted by a listening socket of our own and handed to libsoup once they
// send something: each must name a shelved recording within a deadline, only answers hold
// places, and the connections that have not named one yet are bounded in number, so no other
// program can keep the media engine out.
struct MediaServer {
  MediaServer(const shell::plugins::ReadScope* read_scope, MediaServerLimits bounds,
              std::string_view pages)
      : scope(read_scope), limits(bounds), page_origin(pages) {}

  const shell::plugins::ReadScope* scope;  // what pages may name; none where the host shelves
  MediaServerLimits limits;
  MediaShelf shelf;
  GSocket* listener = nullptr;   // listening on 127.0.0.1 only, once started
  GSource* accepting = nullptr;  // watches the listener while accepting
  guint rest = 0;                // brings accepting back after a failure
  SoupServer* server = nullptr;  // answers the requests of the accepted connections
  std::map<GSocketAddress*, std::unique_ptr<Peer>> peers;
  std::map<std::uint64_t, Peer*> unnamed;  // by acceptance order
  std::uint64_t accepted = 0;
  std::size_t streaming = 0;  // answers holding a place
  std::deque<WaitingAnswer> waiting;
  std::string origin;     // "http://127.0.0.1:<port>"
  std::string authority;  // "127.0.0.1:<port>", what the Host header must say
  // The app's own pages may read what they are served (a frame of a video drawn for its cover);
  // no other page may.
  std::string page_origin;
};

void watch_listener(MediaServer& media);

// libsoup has let a connection go, or it was closed before libsoup had it.
void forget(Peer& peer) {
  MediaServer& media = *peer.media;
  if (peer.deadline != 0) g_source_remove(peer.deadline);
  if (peer.first_bytes) {
    g_source_destroy(peer.first_bytes);
    g_source_unref(peer.first_bytes);
  }
  media.unnamed.erase(peer.serial);
  media.peers.erase(peer.remote.get());  // the peer is gone after this
}

void on_connection_gone(gpointer data, GObject*) {
  forget(*static_cast<Peer*>(data));
}

// Closes a connection that has not named a recording: at once when libsoup does not have it
// yet, else libsoup lets it go.
void close_unnamed(Peer& peer) {
  if (!peer.connection) {
    g_socket_close(peer.socket.get(), nullptr);
    return forget(peer);
  }
  peer.media->unnamed.erase(peer.serial);
  if (peer.deadline != 0) g_source_remove(peer.deadline);
  peer.deadline = 0;
  g_io_stream_close(G_IO_STREAM(peer.connection), nullptr, nullptr);
}

bool close_oldest_unnamed(MediaServer& media) {
  if (media.unnamed.empty()) return false;
  close_unnamed(*media.unnamed.begin()->second);
  return true;
}

gboolean on_deadline(gpointer data) {
  auto* peer = static_cast<Peer*>(data);
  peer->deadline = 0;
  close_unnamed(*peer);
  return G_SOURCE_REMOVE;
}

// The connection a request came on, when it is still watched.
Peer* peer_of(MediaServer& media, SoupServerMessage* message) {
  const auto found = media.peers.find(soup_server_message_get_remote_address(message));
  return found == media.peers.end() ? nullptr : found->second.get();
}

// The first bytes of a request have come (or the client has gone): libsoup takes it from here.
gboolean on_first_bytes(GSocket*, GIOCondition, gpointer data) {
  auto* peer = static_cast<Peer*>(data);
  g_source_unref(std::exchange(peer->first_bytes, nullptr));
  GObjectPtr<GSocketAddress> local(g_socket_get_local_address(peer->socket.get(), nullptr));
  GObjectPtr<GSocketConnection> connection(
      g_socket_connection_factory_create_connection(peer->socket.get()));
  peer->connection = connection.get();
  g_object_weak_ref(G_OBJECT(connection.get()), on_connection_gone, peer);
  if (!local || !soup_server_accept_iostream(peer->media->server, G_IO_STREAM(connection.get()),
                                             local.get(), peer->remote.get(), nullptr)) {
    close_unnamed(*peer);
  }
  // libsoup holds the connection now; when it did not take it, letting go forgets the peer.
  return G_SOURCE_REMOVE;
}

void take_connection(MediaServer& media, GObjectPtr<GSocket> socket) {
  // A waiting read or write of the socket fails once it has waited this long, and libsoup
  // then closes the connection: a reader that stopped reading lets its place go.
  g_socket_set_timeout(socket.get(), media.limits.idle_seconds);
  GObjectPtr<GSocketAddress> remote(g_socket_get_remote_address(socket.get(), nullptr));
  if (!remote) {
    g_socket_close(socket.get(), nullptr);
    return;
  }
  auto peer = std::make_unique<Peer>(Peer{&media, std::move(socket), std::move(remote),
                                          media.accepted++, nullptr, nullptr, 0, false});
  Peer* watched = peer.get();
  watched->deadline = g_timeout_add_seconds(media.limits.request_seconds, on_deadline, watched);
  watched->first_bytes = g_socket_create_source(watched->socket.get(), G_IO_IN, nullptr);
  g_source_set_callback(watched->first_bytes, G_SOURCE_FUNC(on_first_bytes), watched, nullptr);
  g_source_attach(watched->first_bytes, nullptr);
  media.unnamed.emplace(watched->serial, watched);
  media.peers.emplace(watched->remote.get(), std::move(peer));
}

gboolean on_rested(gpointer data) {
  auto* media = static_cast<MediaServer*>(data);
  media->rest = 0;
  watch_listener(*media);
  return G_SOURCE_REMOVE;
}

// Accepts what waits, a few connections a turn. With the bound of unnamed connections reached,
// the oldest of them is closed for the new one. When no descriptor is left, the oldest unnamed
// connection gives its up; with none to give, accepting rests a moment.
gboolean on_listener_ready(GSocket* listener, GIOCondition, gpointer data) {
  auto* media = static_cast<MediaServer*>(data);
  for (int turn = 0; turn < kAcceptsPerTurn; ++turn) {
    GError* error = nullptr;
    GObjectPtr<GSocket> socket(g_socket_accept(listener, nullptr, &error));
    if (socket) {
      take_connection(*media, std::move(socket));
      while (media->unnamed.size() > media->limits.max_unnamed)
        close_oldest_unnamed(*media);
      continue;
    }
    const bool none_waiting = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
    const bool out_of_descriptors =
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TOO_MANY_OPEN_FILES);
    g_clear_error(&error);
    if (none_waiting) return G_SOURCE_CONTINUE;
    if (out_of_descriptors && close_oldest_unnamed(*media)) continue;
    g_source_unref(media->accepting);
    media->accepting = nullptr;
    media->rest = g_timeout_add(kAcceptRestMs, on_rested, media);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void watch_listener(MediaServer& media) {
  media.accepting = g_socket_create_source(media.listener, G_IO_IN, nullptr);
  g_source_set_callback(media.accepting, G_SOURCE_FUNC(on_listener_ready), &media, nullptr);
  g_source_attach(media.accepting, nullptr);
}

// One answer being written: the file it reads, how far the reading has come, and the piece
// read ahead. While libsoup writes one piece the next is read on a worker, so libsoup waits
// only when the disk is slower than the reader.
struct Streaming {
  MediaServer* media;
  std::shared_ptr<const shell::plugins::ShelvedMedia> file;
  std::uint64_t offset;     // where the next read starts
  std::uint64_t remaining;  // bytes not yet read
  GBytes* ready = nullptr;  // the piece read ahead, not yet given to libsoup
  bool reading = false;     // a read runs on a worker
  bool starved = false;     // libsoup has written all it was given and waits, paused
  bool completed = false;   // the body has its end
  bool finished = false;    // libsoup is done with the message: nothing more goes to it

  ~Streaming() {
    if (ready) g_bytes_unref(ready);
  }
};

// One piece being read on a worker thread.
struct PieceRead {
  std::shared_ptr<Streaming> streaming;
  std::uint64_t offset;
  char* buffer;
  std::size_t want;
  long got = 0;
};

void read_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* read = static_cast<PieceRead*>(data);
  read->got = shell::plugins::read_piece(read->streaming->file->fd.get(), read->offset,
                                         read->buffer, read->want);
  g_task_return_boolean(task, TRUE);
}

void on_piece_read(GObject* source, GAsyncResult* result, gpointer);

// Reads the next piece on a worker thread.
void read_ahead(SoupServerMessage* message, const std::shared_ptr<Streaming>& streaming) {
  streaming->reading = true;
  const auto want =
      static_cast<std::size_t>(std::min<std::uint64_t>(streaming->remaining, kMediaPieceBytes));
  auto* read =
      new PieceRead{streaming, streaming->offset, static_cast<char*>(g_malloc(want)), want};
  GTask* task = g_task_new(message, nullptr, on_piece_read, nullptr);
  g_task_set_task_data(task, read, [](gpointer held) {
    auto* done = static_cast<PieceRead*>(held);
    g_free(done->buffer);
    delete done;
  });
  g_task_run_in_thread(task, read_in_thread);
  g_object_unref(task);
}

// Gives libsoup the piece read ahead and starts reading the next; after the last piece the body
// ends (also when the file could no longer be read: the connection then ends short, which the
// reader notices).
void hand_on(SoupServerMessage* message, const std::shared_ptr<Streaming>& streaming) {
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  if (streaming->ready) {
    soup_message_body_append_bytes(body, streaming->ready);
    g_bytes_unref(std::exchange(streaming->ready, nullptr));
  }
  if (streaming->reading) return;
  if (streaming->remaining > 0) return read_ahead(message, streaming);
  if (!streaming->completed) {
    streaming->completed = true;
    soup_message_body_complete(body);
  }
}

void on_piece_read(GObject* source, GAsyncResult* result, gpointer) {
  auto* read = static_cast<PieceRead*>(g_task_get_task_data(G_TASK(result)));
  const std::shared_ptr<Streaming> streaming = read->streaming;
  streaming->reading = false;
  if (streaming->finished) return;
  if (read->got <= 0) {
    streaming->remaining = 0;
  } else {
    const auto got = static_cast<std::uint64_t>(read->got);
    streaming->offset += got;
    streaming->remaining -= std::min(streaming->remaining, got);
    streaming->ready = g_bytes_new_take(std::exchange(read->buffer, nullptr), got);
  }
  if (!streaming->starved) return;  // handed on when libsoup has written what it has
  streaming->starved = false;
  auto* message = SOUP_SERVER_MESSAGE(source);
  hand_on(message, streaming);
  soup_server_message_unpause(message);
}

// libsoup has written a piece: the next goes on at once when it is read, else libsoup waits.
void on_wrote_chunk(SoupServerMessage* message, gpointer data) {
  const auto& streaming = *static_cast<std::shared_ptr<Streaming>*>(data);
  if (streaming->completed) return;
  if (streaming->ready || (!streaming->reading && streaming->remaining == 0)) {
    return hand_on(message, streaming);
  }
  streaming->starved = true;
  soup_server_message_pause(message);
  if (!streaming->reading) read_ahead(message, streaming);
}

void begin_streaming(MediaServer& media, SoupServerMessage* message, MediaAnswer answer);

// An answer holding a place is done: its place goes to the first answer waiting, if any.
void on_finished(SoupServerMessage*, gpointer data) {
  const auto& streaming = *static_cast<std::shared_ptr<Streaming>*>(data);
  if (streaming->finished) return;
  streaming->finished = true;
  MediaServer& media = *streaming->media;
  --media.streaming;
  if (media.waiting.empty()) return;
  WaitingAnswer next = std::move(media.waiting.front());
  media.waiting.pop_front();
  begin_streaming(media, next.message.get(), std::move(next.answer));
}

void begin_streaming(MediaServer& media, SoupServerMessage* message, MediaAnswer answer) {
  ++media.streaming;
  soup_message_body_set_accumulate(soup_server_message_get_response_body(message), FALSE);
  auto* streaming = new std::shared_ptr<Streaming>(std::make_shared<Streaming>(
      Streaming{&media, std::move(answer.file), answer.offset, answer.length}));
  g_signal_connect(message, "wrote-chunk", G_CALLBACK(on_wrote_chunk), streaming);
  g_signal_connect_data(
      message, "finished", G_CALLBACK(on_finished), streaming,
      [](gpointer held, GClosure*) { delete static_cast<std::shared_ptr<Streaming>*>(held); },
      GConnectFlags(0));
  (*streaming)->starved = true;
  soup_server_message_pause(message);
  read_ahead(message, *streaming);
}

std::optional<std::string_view> header(SoupMessageHeaders* headers, const char* name) {
  const char* value = soup_message_headers_get_one(headers, name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                gpointer data) {
  auto* media = static_cast<MediaServer*>(data);
  SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
  const shell::plugins::MediaRequest asked{
      .method = soup_server_message_get_method(message),
      .path = path ? path : "",
      .host = header(request, "Host"),
      .range = header(request, "Range"),
  };
  MediaAnswer answer = media->shelf.answer(asked, media->authority);
  soup_server_message_set_status(message, static_cast<guint>(answer.status), nullptr);
  SoupMessageHeaders* response = soup_server_message_get_response_headers(message);
  for (const auto& [name, value] : answer.headers) {
    if (name != "Content-Length")
      soup_message_headers_replace(response, name.c_str(), value.c_str());
  }
  if (answer.file && !media->page_origin.empty()) {
    soup_message_headers_replace(response, "Access-Control-Allow-Origin",
                                 media->page_origin.c_str());
  }
  soup_message_headers_set_content_length(response, static_cast<goffset>(answer.length));
  // libsoup keeps a connection open for the next request only on a server that listens
  // itself; this one is handed its connections, so each answer says its connection ends.
  soup_message_headers_replace(response, "Connection", "close");
  if (!answer.file || answer.length == 0) {
    soup_message_body_complete(soup_server_message_get_response_body(message));
    return;
  }
  // The connection named a shelved recording: it has no deadline any more.
  if (Peer* peer = peer_of(*media, message); peer && !peer->named) {
    peer->named = true;
    media->unnamed.erase(peer->serial);
    if (peer->deadline != 0) g_source_remove(peer->deadline);
    peer->deadline = 0;
  }
  if (media->streaming < media->limits.max_connections) {
    begin_streaming(*media, message, std::move(answer));
    return;
  }
  soup_server_message_pause(message);
  media->waiting.push_back(
      {GObjectPtr<SoupServerMessage>(SOUP_SERVER_MESSAGE(g_object_ref(message))),
       std::move(answer)});
}

// Starts the server on a free loopback port; a failure leaves it unstarted.
Result<void> start(MediaServer& media) {
  if (media.listener) return {};
  GError* error = nullptr;
  auto failed = [&error](const char* otherwise) {
    std::string message = error ? error->message : otherwise;
    g_clear_error(&error);
    return fail(message);
  };
  GObjectPtr<GSocket> listener(
      g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error));
  if (!listener) return failed("the media server could not listen");
  GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), 0));
  g_socket_set_blocking(listener.get(), FALSE);
  g_socket_set_listen_backlog(listener.get(), kListenBacklog);
  if (!g_socket_bind(listener.get(), address.get(), TRUE, &error) ||
      !g_socket_listen(listener.get(), &error)) {
    return failed("the media server could not listen");
  }
  GObjectPtr<GSocketAddress> bound(g_socket_get_local_address(listener.get(), &error));
  if (!bound) return failed("the media server could not listen");
  const guint port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
  media.server = soup_server_new("server-header", "", nullptr);
  soup_server_add_handler(media.server, nullptr, on_request, &media, nullptr);
  media.listener = listener.release();
  watch_listener(media);
  media.authority = "127.0.0.1:" + std::to_string(port);
  media.origin = "http://" + media.authority;
  return {};
}

}  // namespace

shell::plugins::PluginCommands media_calls(const shell::plugins::ReadScope& scope,
                                           MediaServerLimits limits, std::string_view page_origin) {
  // Lives as long as the program: the server answers until the process ends.
  auto* media = new MediaServer(&scope, limits, page_origin);
  return {
      {"media.serve",
       [media](const Call& call, ReplyPtr reply) {
         auto asked = string_arg(call, "path");
         if (!asked) return reply->fail(asked.error().message);
         if (auto started = start(*media); !started) return reply->fail(started.error().message);
         auto shelved = media->shelf.put(*media->scope, asked.value());
         if (!shelved) return reply->fail(shelved.error().message);
         reply->ok(nlohmann::json{{"url", media->origin + shelved.value()}});
       }},
      {"media.release",
       [media](const Call& call, ReplyPtr reply) {
         auto address = string_arg(call, "url");
         if (!address) return reply->fail(address.error().message);
         const std::string_view text = address.value();
         if (!media->origin.empty() && text.starts_with(media->origin)) {
           media->shelf.take(text.substr(media->origin.size()));
         }
         reply->ok(nullptr);
       }},
  };
}

NamedHandlers media_commands(const shell::plugins::ReadScope& scope, std::string_view page_origin) {
  return shell::plugins::as_handlers(media_calls(scope, {}, page_origin));
}

namespace {

class LoopbackHostedMedia final : public HostedMedia {
 public:
  LoopbackHostedMedia(std::string_view page_origin, MediaServerLimits limits)
      // Lives as long as the program, as the pages' server does: its sources hold it.
      : media_(new MediaServer(nullptr, limits, page_origin)) {}

  Result<std::string> offer(UniqueFd fd, std::string_view name) override {
    if (auto started = start(*media_); !started) return started.error();
    auto shelved = media_->shelf.put_open(std::move(fd), name);
    if (!shelved) return shelved.error();
    return media_->origin + shelved.value();
  }

  void withdraw(std::string_view url) override {
    if (!media_->origin.empty() && url.starts_with(media_->origin)) {
      media_->shelf.take(url.substr(media_->origin.size()));
    }
  }

 private:
  MediaServer* media_;
};

}  // namespace

std::unique_ptr<HostedMedia> create_hosted_media(std::string_view page_origin,
                                                 MediaServerLimits limits) {
  return std::make_unique<LoopbackHostedMedia>(page_origin, limits);
}

}  // namespace pellory::shell::gtk::plugins
