#pragma once

// The loopback media server: recordings for the web view's media engine, which reads http
// addresses with byte ranges but not the application's own schemes. It needs GLib, GIO and
// libsoup only, no display. Created and used on the main thread.

#include <glib.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "lib/result.hpp"
#include "lib/unique_fd.hpp"
#include "shell/commands.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/read_scope.hpp"

namespace pellory::shell::gtk::plugins {

// How the loopback media server keeps a client from holding what others need. Any program of
// any user may connect to it; only the media engine knows the addresses of the recordings.
struct MediaServerLimits {
  // Answers streaming at once. The web view's network process keeps a few per recording; an
  // answer beyond waits, paused, until one of them ends.
  std::size_t max_connections = 32;
  // A connection on which nothing moves for this long, neither a piece of a request nor of an
  // answer, is closed: a reader that stopped reading.
  guint idle_seconds = 60;
  // A connection must have asked for a shelved recording this soon after it was accepted, or
  // it is closed: the media engine asks at once, and a program that connects and stays silent,
  // or sends its request a byte at a time, holds nothing for long.
  guint request_seconds = 5;
  // Connections that have not yet asked for a recording: for each one beyond, the oldest is
  // closed, so that a flood of them holds a bounded number of descriptors and never keeps the
  // media engine's connection from being accepted.
  std::size_t max_unnamed = 128;
};

// Recordings for the web view's media engine, over HTTP on 127.0.0.1 (see MediaShelf):
//   media.serve   {path} -> {url}   a fresh address of the file, inside `scope` only
//   media.release {url} -> null     the address stops answering
// Main thread only; `scope` must outlive the commands.
// `page_origin`: the app's own pages, which may read what the server answers.
NamedHandlers media_commands(const shell::plugins::ReadScope& scope,
                             std::string_view page_origin = {});

// Recordings the host itself offers to a page's media engine (a measuring page's), on a loopback
// server of their own: a file the host opened is shelved under a fresh address until withdrawn.
// Main thread only.
class HostedMedia {
 public:
  virtual ~HostedMedia() = default;
  // The file's address, "http://127.0.0.1:<port>/<token>"; `name` gives its type.
  virtual Result<std::string> offer(UniqueFd fd, std::string_view name) = 0;
  // The address stops answering; an unknown one is no error.
  virtual void withdraw(std::string_view url) = 0;
};

// `page_origin`: the app's own pages, which may read what the server answers.
std::unique_ptr<HostedMedia> create_hosted_media(std::string_view page_origin,
                                                 MediaServerLimits limits = {});
shell::plugins::PluginCommands media_calls(const shell::plugins::ReadScope& scope,
                                           MediaServerLimits limits = {},
                                           std::string_view page_origin = {});

}  // namespace pellory::shell::gtk::plugins
