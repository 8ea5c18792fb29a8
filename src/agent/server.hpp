#pragma once

// The host side of the agent socket: a plain line pipe between relays and the main window's
// front end. Each accepted connection gets the next id; every non-blank line it sends goes to
// the page as "agent-line" {connection, line}; the page's answers come back through
// `agent_reply` and are written in call order; "agent-closed" {connection} follows the end of
// a connection. Nothing here parses or answers the protocol.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace asio {
class io_context;
}

namespace pellory::agent {

inline constexpr std::string_view kLineEvent = "agent-line";
inline constexpr std::string_view kClosedEvent = "agent-closed";
// Relays served at once. Each AI client runs one or a few; a peer beyond this is told so in a
// line (`busy_line`) and closed unheard, so that no number of connections can use up the
// application's descriptors. Before that, a peer that has gone quiet gives way to the new one
// (see `Deadlines`), so that peers which connect and then hold their connection silent never
// lock a relay out.
inline constexpr std::size_t kMaxConnections = 64;

// What one peer may have the application hold for it. A peer that asks faster than it reads is
// not read from while it is past either bound, and is read from again as its answers go out:
// what it asks then waits in its own socket, not in the application.
struct PeerBounds {
  // Calls handed to the page and not answered yet. An AI client waits for a few calls at a
  // time; the page answers each within moments.
  std::size_t calls_waiting = 8;
  // Answers written to the peer's socket only in part or not at all, in bytes: a few answers
  // of a large canvas.
  std::size_t unread_answer_bytes = 1024 * 1024;
};
inline constexpr PeerBounds kPeerBounds{};

// All peers' answers written to their sockets only in part or not at all, together, in bytes.
// `PeerBounds` stops reading a peer's calls, not the answers to those it has sent already, and an
// answer can be as long as a line may be: peers that never read could together hold all of it.
// Past this bound the peer holding the most is ended with a line saying why (`unread_line`) and
// the others go on. Room for several of the longest answers, and for every one of the open
// connections to leave a few answers of a large canvas unread at once.
inline constexpr std::size_t kAllUnsentAnswerBytes = 64 * 1024 * 1024;

// How long a peer may stay silent before it gives way. A relay writes its first line as soon as
// it connects; it may then idle for hours between an AI app's calls, which is fine while there is
// room, and when it has given way it connects again with its next line.
struct Deadlines {
  // A peer that has sent no line this long after it connected is closed (on a machine busy
  // enough to hold a relay up longer, its line is already waiting: a peer with bytes waiting to
  // be read is given the time to have them read).
  std::chrono::milliseconds first_line{10'000};
  // When the server is full, a peer silent this long since its last line (or since the app's
  // last answer to it, whichever came later) gives way to a new one, the longest silent first.
  std::chrono::milliseconds quiet{10'000};
  // A call the app has not answered yet is being waited for, and waiting for the app is not
  // silence; past this the call counts as answered (the app answers every call well within it,
  // and one it dropped must not keep its peer's place, nor its peer unread, for good). A line
  // that asks for no answer (a notification, `asks_answer`) is waited for not at all.
  std::chrono::milliseconds answer{60'000};
  // A peer let go (giving way to a new one, or ended for the answers it left unread) is closed
  // once what it is still owed is written, or this long after it was let go, whichever comes
  // first: a relay reads at once, and one that does not must not keep its answers held for good.
  std::chrono::milliseconds let_go{5'000};
};
inline constexpr Deadlines kDeadlines{};
// Background failures of the listener start with this.
inline constexpr std::string_view kChannelErrorPrefix = "agent channel: ";

// The managed state `Connections`: the open connections' reply queues, the next id and whether
// the listener was started. Thread-safe.
class Connections {
 public:
  // Sends one host event to the window `main`; called on a runtime thread, in order within
  // each connection.
  using Emit = std::function<void(std::string_view event, nlohmann::json payload)>;
  using SocketPath = std::function<Result<std::filesystem::path>()>;

  explicit Connections(Emit emit, Deadlines deadlines = kDeadlines, PeerBounds bounds = kPeerBounds,
                       std::size_t all_unsent_bytes = kAllUnsentAnswerBytes);
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // `agent_listen`: the first call of the run starts the listener on `io` at the path given;
  // every later call does nothing. A failure to bind ends the listener with one
  // "agent channel: " line on standard error; a failed accept says so once and is tried again
  // after a growing pause.
  void listen(asio::io_context& io, SocketPath path);
  // `agent_reply`: queues `line` for the connection, also while it is being let go; an unknown
  // or closed one is ignored, as is one ended for the answers it left unread.
  void reply(std::uint64_t connection, std::string line);
  // The bytes of all answers not yet written to their peers' sockets.
  std::size_t unsent_answer_bytes() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pellory::agent
