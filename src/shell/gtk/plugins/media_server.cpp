#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "shell/args.hpp"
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
struct MediaServer {
  const shell::plugins::ReadScope& scope;
  MediaShelf shelf;
  SoupServer* server = nullptr;  // listening on 127.0.0.1 only, once started
  std::string origin;            // "http://127.0.0.1:<port>"
  std::string authority;         // "127.0.0.1:<port>", what the Host header must say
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

// Starts the server on a free loopback port; a failure leaves it unstarted.
Result<void> start(MediaServer& media) {
  if (media.server) return {};
  SoupServer* server = soup_server_new("server-header", "", nullptr);
  soup_server_add_handler(server, nullptr, on_request, &media, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GError* error = nullptr;
  const bool listening =
      soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0), &error);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!listening) {
    std::string message = error ? error->message : "the media server could not listen";
    g_clear_error(&error);
    g_object_unref(server);
    return fail(message);
  }
  GSList* uris = soup_server_get_uris(server);
  const guint port = uris ? static_cast<guint>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  media.server = server;
  media.authority = "127.0.0.1:" + std::to_string(port);
  media.origin = "http://" + media.authority;
  return {};
}

}  // namespace

shell::plugins::PluginCommands media_calls(const shell::plugins::ReadScope& scope,
                                           std::string_view page_origin) {
  // Lives as long as the program: the server answers until the process ends.
  auto* media = new MediaServer{scope, {}, nullptr, {}, {}, std::string(page_origin)};
  const ArgSpecs path{text_arg_spec("path", kPathArgMaxBytes)};
  const ArgSpecs url{text_arg_spec("url", kUrlArgMaxBytes)};
  return {
      {"media.serve",
       [media](const Call& call, ReplyPtr reply) {
         auto asked = string_arg(call, "path");
         if (!asked) return reply->fail(asked.error().message);
         if (auto started = start(*media); !started) return reply->fail(started.error().message);
         auto shelved = media->shelf.put(media->scope, asked.value());
         if (!shelved) return reply->fail(shelved.error().message);
         reply->ok(nlohmann::json{{"url", media->origin + shelved.value()}});
       },
       path},
      {"media.release",
       [media](const Call& call, ReplyPtr reply) {
         auto address = string_arg(call, "url");
         if (!address) return reply->fail(address.error().message);
         const std::string_view text = address.value();
         if (!media->origin.empty() && text.starts_with(media->origin)) {
           media->shelf.take(text.substr(media->origin.size()));
         }
         reply->ok(nullptr);
       },
       url},
  };
}

NamedHandlers media_commands(const shell::plugins::ReadScope& scope, std::string_view page_origin) {
  return shell::plugins::as_handlers(media_calls(scope, page_origin));
}

}  // namespace pellory::shell::gtk::plugins
