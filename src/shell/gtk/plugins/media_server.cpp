#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "shell/args.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/plugins/plugins_gtk.hpp"
#include "shell/plugins/media_shelf.hpp"

namespace pellory::shell::gtk::plugins {

namespace {

using shell::plugins::MediaAnswer;
using shell::plugins::MediaShelf;

// A recording's answer is written a piece at a time, each read when the last has gone out, so
// an answer holds one piece in memory however long its range.
constexpr std::size_t kMediaPieceBytes = 256 * 1024;

// The loopback server and its shelf; made on the main thread when a page first plays a file.
// Connections are accepted by a socket service of our own and handed to libsoup, so that each
// gets its idle time-out and their number its bound.
struct MediaServer {
  const shell::plugins::ReadScope& scope;
  MediaServerLimits limits;
  MediaShelf shelf;
  GSocketService* service = nullptr;  // accepting on 127.0.0.1 only, once started
  SoupServer* server = nullptr;       // answers the requests of the accepted connections
  std::size_t connections = 0;        // accepted and not yet let go
  std::string origin;                 // "http://127.0.0.1:<port>"
  std::string authority;              // "127.0.0.1:<port>", what the Host header must say
  // The app's own pages may read what they are served (a frame of a video drawn for its cover);
  // no other page may.
  std::string page_origin;
};

// One answer being written: the file it reads and how far it has come.
struct Streaming {
  std::shared_ptr<const shell::plugins::ShelvedMedia> file;
  std::uint64_t offset;
  std::uint64_t remaining;
};

// Appends the next piece of the answer, or completes the body when all of it has gone out or
// the file can no longer be read (the connection then ends short, which the reader notices).
void write_next(SoupServerMessage* message, Streaming* streaming) {
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  if (streaming->remaining == 0) {
    soup_message_body_complete(body);
    return;
  }
  const auto want =
      static_cast<std::size_t>(std::min<std::uint64_t>(streaming->remaining, kMediaPieceBytes));
  auto* buffer = static_cast<char*>(g_malloc(want));
  const long got =
      shell::plugins::read_piece(streaming->file->fd.get(), streaming->offset, buffer, want);
  if (got <= 0) {
    g_free(buffer);
    streaming->remaining = 0;
    soup_message_body_complete(body);
    return;
  }
  streaming->offset += static_cast<std::uint64_t>(got);
  streaming->remaining -= static_cast<std::uint64_t>(got);
  soup_message_body_append(body, SOUP_MEMORY_TAKE, buffer, static_cast<gsize>(got));
}

void on_wrote_chunk(SoupServerMessage* message, guint, gpointer data) {
  write_next(message, static_cast<Streaming*>(data));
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
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  if (!answer.file || answer.length == 0) {
    soup_message_body_complete(body);
    return;
  }
  soup_message_body_set_accumulate(body, FALSE);
  auto* streaming = new Streaming{std::move(answer.file), answer.offset, answer.length};
  g_signal_connect_data(
      message, "wrote-chunk", G_CALLBACK(on_wrote_chunk), streaming,
      [](gpointer held, GClosure*) { delete static_cast<Streaming*>(held); }, GConnectFlags(0));
  write_next(message, streaming);
}

// libsoup has let a connection go: its place is free, and accepting goes on if it had stopped.
void on_connection_gone(gpointer data, GObject*) {
  auto* media = static_cast<MediaServer*>(data);
  if (media->connections-- == media->limits.max_connections) {
    g_socket_service_start(media->service);
  }
}

// A new connection, handed to libsoup with its time-out. With every place taken the service
// stops accepting: later connections wait in the socket's backlog until one is let go.
gboolean on_incoming(GSocketService* service, GSocketConnection* connection, GObject*,
                     gpointer data) {
  auto* media = static_cast<MediaServer*>(data);
  // A waiting read or write of the socket fails once it has waited this long, and libsoup
  // then closes the connection; this holds for the wait for a next request too.
  g_socket_set_timeout(g_socket_connection_get_socket(connection), media->limits.idle_seconds);
  // Counted before libsoup has it: it may answer a request at once, and let the connection go.
  g_object_weak_ref(G_OBJECT(connection), on_connection_gone, media);
  if (++media->connections == media->limits.max_connections) g_socket_service_stop(service);
  GObjectPtr<GSocketAddress> local(g_socket_connection_get_local_address(connection, nullptr));
  GObjectPtr<GSocketAddress> remote(g_socket_connection_get_remote_address(connection, nullptr));
  if (!local || !remote ||
      !soup_server_accept_iostream(media->server, G_IO_STREAM(connection), local.get(),
                                   remote.get(), nullptr)) {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  }
  return TRUE;
}

// Starts the server on a free loopback port; a failure leaves it unstarted.
Result<void> start(MediaServer& media) {
  if (media.service) return {};
  GObjectPtr<GSocketService> service(g_socket_service_new());
  GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), 0));
  GSocketAddress* bound = nullptr;
  GError* error = nullptr;
  // A burst of connections beyond the bound waits in the backlog rather than being refused.
  g_socket_listener_set_backlog(G_SOCKET_LISTENER(service.get()),
                                static_cast<int>(media.limits.max_connections));
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(),
                                     G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &bound,
                                     &error)) {
    std::string message = error ? error->message : "the media server could not listen";
    g_clear_error(&error);
    return fail(message);
  }
  const guint port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  media.server = soup_server_new("server-header", "", nullptr);
  soup_server_add_handler(media.server, nullptr, on_request, &media, nullptr);
  g_signal_connect(service.get(), "incoming", G_CALLBACK(on_incoming), &media);
  g_socket_service_start(service.get());
  media.service = service.release();
  media.authority = "127.0.0.1:" + std::to_string(port);
  media.origin = "http://" + media.authority;
  return {};
}

}  // namespace

shell::plugins::PluginCommands media_calls(const shell::plugins::ReadScope& scope,
                                           MediaServerLimits limits, std::string_view page_origin) {
  // Lives as long as the program: the server answers until the process ends.
  auto* media =
      new MediaServer{scope, limits, {}, nullptr, nullptr, 0, {}, {}, std::string(page_origin)};
  return {
      {"media.serve",
       [media](const Call& call, ReplyPtr reply) {
         auto asked = string_arg(call, "path");
         if (!asked) return reply->fail(asked.error().message);
         if (auto started = start(*media); !started) return reply->fail(started.error().message);
         auto shelved = media->shelf.put(media->scope, asked.value());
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

}  // namespace pellory::shell::gtk::plugins
