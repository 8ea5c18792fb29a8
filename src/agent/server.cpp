#include "agent/server.hpp"

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "agent/framing.hpp"
#include "agent/messages.hpp"
#include "lib/file_write.hpp"
#include "platform/linux/line_server.hpp"
#include "platform/linux/unix_socket.hpp"

namespace pellory::agent {

namespace {

using asio::local::stream_protocol;
using Strand = asio::strand<asio::io_context::executor_type>;
using Clock = std::chrono::steady_clock;

// A moment as a count that fits an atomic: milliseconds of the steady clock.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

void report(const std::string& text) {
  std::fprintf(stderr, "%.*s%s\n", static_cast<int>(kChannelErrorPrefix.size()),
               kChannelErrorPrefix.data(), text.c_str());
  std::fflush(stderr);
}

}  // namespace

class Session;

struct Connections::State {
  Emit emit;
  Deadlines deadlines;
  PeerBounds bounds;
  std::size_t all_unsent_bound = kAllUnsentAnswerBytes;
  std::mutex mutex;  // guards `senders` and `leaving` only, never across a wait
  // The connections that hold a place: counted against the bound, and chosen to give way.
  std::map<std::uint64_t, std::shared_ptr<Session>> senders;
  // Connections let go and not closed yet: their places are free, and their answers still found.
  std::map<std::uint64_t, std::shared_ptr<Session>> leaving;
  // The bytes of every answer queued for a peer and not written to its socket yet.
  std::atomic<std::size_t> unsent{0};
  // Whether a peer is being ended for the answers it left unread: one at a time, so that each is
  // chosen by what the ones before it freed.
  std::atomic<bool> shedding{false};
  std::atomic<std::uint64_t> next_id{0};
  std::atomic<bool> listening{false};
  std::shared_ptr<stream_protocol::acceptor> acceptor;
  std::shared_ptr<asio::steady_timer> retry;  // the pause after a failed accept
  std::chrono::milliseconds retry_pause = platform::kAcceptRetryFirst;
};

void keep_within_unsent_bound(const std::shared_ptr<Connections::State>& state);

// One accepted connection: a reader that turns lines into events and a writer of the replies
// queued for it, both on the connection's own strand. Whichever ends first ends both. The
// reader holds back while the peer is past its bounds (`PeerBounds`), and goes on as answers
// come and leave. A connection let go stops reading and is closed once its answers are written
// (or at the let-go deadline); one ended for its unread answers is owed only the one it is
// writing, followed by the line that says why.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(asio::io_context& io, stream_protocol::socket socket,
          std::shared_ptr<Connections::State> state)
      : socket_(std::move(socket)),
        strand_(asio::make_strand(io)),
        first_line_(strand_),
        overdue_(strand_),
        let_go_(strand_),
        state_(std::move(state)) {}

  // Registers the connection (the caller holds the state's lock) and starts reading.
  void start_listed() {
    id_ = state_->next_id.fetch_add(1);
    state_->senders.emplace(id_, shared_from_this());
    asio::post(strand_, [self = shared_from_this()] {
      self->await_first_line();
      self->resume();
    });
  }

  // Whether a line of this connection has reached the page.
  bool heard() const { return heard_.load(); }

  // When its last line reached the page (0 before the first); a moment of `now_ms`.
  std::int64_t last_line() const { return last_line_.load(); }

  // How long the peer has been silent, measured from its last line or the app's last answer to
  // it, whichever came later; nothing while the app owes it an answer (within the deadline for
  // answers) or before its first line.
  std::optional<std::chrono::milliseconds> silent_for(std::int64_t now) const {
    const auto line = last_line_.load();
    if (line == 0 || now < awaited_until_.load()) return std::nullopt;
    return std::chrono::milliseconds(now - std::max(line, last_answer_.load()));
  }

  // Lets the connection go, moved already from the list to the connections leaving, to make
  // room for a new one; callable from any thread. A line that came since it was chosen
  // (`line_then` is its last line at that moment), or bytes of one waiting to be read, keep it:
  // it is listed again, one beyond the bound for a moment rather than a peer that spoke dropped.
  // Bytes that wait only because the peer is held back do not count: it asked more than it read.
  void give_way(std::int64_t line_then) {
    asio::post(strand_, [self = shared_from_this(), line_then] {
      if (self->ended_ || self->stage_ != Stage::kOpen) return;
      std::error_code unknown;
      const bool waiting = !self->held_back() && self->socket_.available(unknown) > 0 && !unknown;
      if (self->last_line() != line_then || waiting) {
        std::lock_guard lock(self->state_->mutex);
        self->state_->leaving.erase(self->id_);
        self->state_->senders.emplace(self->id_, self);
        return;
      }
      self->leave(Stage::kLeaving);
    });
  }

  // Ends the connection for the answers it leaves unread, the most of any peer's while all of
  // them hold too many; callable from any thread. Once the connection is ending so, what it is
  // owed still is only the answer being written, and a second call lets that go too.
  void shed() {
    asio::post(strand_, [self = shared_from_this()] {
      self->cut_back();
      self->state_->shedding.store(false);
      keep_within_unsent_bound(self->state_);
    });
  }

  // Queues a reply; callable from any thread. Its bytes count at once, for the bound on all
  // peers' answers.
  void push(std::string line) {
    last_answer_.store(now_ms());
    line.push_back('\n');
    count(line.size());
    asio::post(strand_, [self = shared_from_this(), line = std::move(line)]() mutable {
      if (self->ended_ || self->stage_ == Stage::kShed) return self->uncount(line.size());
      self->answered_one();
      self->queue(std::move(line));
      self->resume();
    });
    keep_within_unsent_bound(state_);
  }

  // The bytes of its answers not yet written to its socket.
  std::size_t unsent() const { return unsent_.load(); }

 private:
  // Open: reading and answered. Leaving: given way; answered, no longer read. Shed: ended for
  // its unread answers; neither read nor answered.
  enum class Stage { kOpen, kLeaving, kShed };

  void count(std::size_t bytes) {
    unsent_ += bytes;
    state_->unsent += bytes;
  }
  void uncount(std::size_t bytes) {
    unsent_ -= bytes;
    state_->unsent -= bytes;
  }

  // Adds a counted line to the outbox and starts writing when nothing was being written.
  void queue(std::string line) {
    outbox_.push_back(std::move(line));
    if (outbox_.size() == 1) write_next();
  }

  // Stops reading and takes the connection's place off the list; it is closed once what it is
  // owed is written, or at the let-go deadline.
  void leave(Stage stage) {
    stage_ = stage;
    first_line_.cancel();
    overdue_.cancel();
    {
      std::lock_guard lock(state_->mutex);
      if (state_->senders.erase(id_) > 0) state_->leaving.emplace(id_, shared_from_this());
    }
    if (outbox_.empty()) return end();
    let_go_.expires_after(state_->deadlines.let_go);
    let_go_.async_wait(
        asio::bind_executor(strand_, [self = shared_from_this()](std::error_code error) {
          if (!error) self->end();
        }));
  }

  // Drops every answer queued but the one being written, which the line saying why can only
  // follow, and ends the connection so; one that is ending so already is closed at once. Looked
  // at again here, after the answers queued before: those that went meanwhile may have been
  // enough.
  void cut_back() {
    if (ended_ || state_->unsent.load() <= state_->all_unsent_bound) return;
    if (stage_ == Stage::kShed) return end();
    while (outbox_.size() > 1) {
      uncount(outbox_.back().size());
      outbox_.pop_back();
    }
    std::string why = unread_line() + "\n";
    count(why.size());
    queue(std::move(why));
    leave(Stage::kShed);
  }

  void read_next() {
    reading_ = true;
    socket_.async_read_some(asio::buffer(block_),
                            asio::bind_executor(strand_, [self = shared_from_this()](
                                                             std::error_code error, std::size_t n) {
                              self->reading_ = false;
                              if (error) return self->end();
                              self->lines_.feed(std::string_view(self->block_.data(), n));
                              self->resume();
                            }));
  }

  // Hands the page the lines that came, while the peer is within its bounds, and reads on once
  // every one is handed; otherwise waits for an answer, a write or an overdue call.
  void resume() {
    if (ended_ || stage_ != Stage::kOpen || reading_ || !pass_lines()) return;
    if (held_back()) return await_overdue();
    read_next();
  }

  // Hands every complete line to the page while the peer is within its bounds; false when the
  // connection ended on a bad one.
  bool pass_lines() {
    while (!held_back()) {
      auto item = lines_.next();
      if (!item) break;
      if (item->kind == LineSplitter::Kind::kTooLong || !is_utf8(item->text)) {
        end();
        return false;
      }
      if (is_blank(item->text)) continue;
      const auto now = std::max(now_ms(), last_line_.load() + 1);
      last_line_.store(now);
      if (asks_answer(item->text)) {
        awaited_.push_back(now);
        awaited_until_.store(now + state_->deadlines.answer.count());
      }
      if (!heard_.exchange(true)) first_line_.cancel();
      state_->emit(kLineEvent, nlohmann::json{{"connection", id_}, {"line", item->text}});
    }
    // A line over the bound ends the connection at once rather than at its line feed.
    if (lines_.skipping()) {
      end();
      return false;
    }
    return true;
  }

  // Whether the peer has as many calls waiting, or as many answers unread, as it may.
  bool held_back() {
    forget_overdue();
    return awaited_.size() >= state_->bounds.calls_waiting ||
           unsent_.load() >= state_->bounds.unread_answer_bytes;
  }

  // An answer settles the oldest call waiting: the host does not pair them (the protocol's ids
  // do), and only their number matters here.
  void answered_one() {
    if (!awaited_.empty()) awaited_.pop_front();
    if (awaited_.empty()) awaited_until_.store(0);
  }

  // Calls waiting past the deadline for answers count as answered.
  void forget_overdue() {
    const auto oldest_kept = now_ms() - state_->deadlines.answer.count();
    while (!awaited_.empty() && awaited_.front() <= oldest_kept)
      answered_one();
  }

  // Held back by calls waiting: reading goes on when the oldest is overdue, unless an answer
  // comes first (then `resume` runs from `push`).
  void await_overdue() {
    if (awaited_.size() < state_->bounds.calls_waiting) return;
    const auto due = awaited_.front() + state_->deadlines.answer.count() - now_ms();
    overdue_.expires_after(std::chrono::milliseconds(std::max<std::int64_t>(due, 0)));
    overdue_.async_wait(
        asio::bind_executor(strand_, [self = shared_from_this()](std::error_code error) {
          if (!error) self->resume();
        }));
  }

  void write_next() {
    asio::async_write(socket_, asio::buffer(outbox_.front()),
                      asio::bind_executor(
                          strand_, [self = shared_from_this()](std::error_code error, std::size_t) {
                            if (self->ended_) return;
                            self->uncount(self->outbox_.front().size());
                            self->outbox_.pop_front();
                            if (error) return self->end();
                            if (!self->outbox_.empty()) {
                              self->write_next();
                            } else if (self->stage_ != Stage::kOpen) {
                              return self->end();  // all it was owed is written
                            }
                            self->resume();
                          }));
  }

  // A peer silent past the deadline is closed, unless bytes of it wait to be read: then the
  // read that takes them comes first, and the deadline starts again.
  void await_first_line() {
    if (state_->deadlines.first_line.count() <= 0) return;
    first_line_.expires_after(state_->deadlines.first_line);
    first_line_.async_wait(
        asio::bind_executor(strand_, [self = shared_from_this()](std::error_code error) {
          if (error || self->ended_ || self->heard()) return;
          std::error_code unknown;
          if (self->socket_.available(unknown) > 0 && !unknown) return self->await_first_line();
          self->end();
        }));
  }

  void end() {
    if (ended_) return;
    ended_ = true;
    std::error_code ignored;
    first_line_.cancel();
    overdue_.cancel();
    let_go_.cancel();
    socket_.close(ignored);
    for (const auto& line : outbox_)
      uncount(line.size());
    outbox_.clear();
    {
      std::lock_guard lock(state_->mutex);
      state_->senders.erase(id_);
      state_->leaving.erase(id_);
    }
    state_->emit(kClosedEvent, nlohmann::json{{"connection", id_}});
  }

  stream_protocol::socket socket_;
  Strand strand_;
  asio::steady_timer first_line_;
  asio::steady_timer overdue_;  // the moment the oldest call waiting counts as answered
  asio::steady_timer let_go_;   // the moment a connection let go is closed, answers written or not
  std::shared_ptr<Connections::State> state_;
  std::uint64_t id_ = 0;
  std::atomic<bool> heard_{false};
  std::atomic<std::int64_t> last_line_{0};
  std::atomic<std::int64_t> last_answer_{0};
  // Until when the app owes the peer an answer (0 when it owes none): the deadline of the
  // newest call waiting.
  std::atomic<std::int64_t> awaited_until_{0};
  std::array<char, kReadBlockBytes> block_{};
  LineSplitter lines_;
  std::deque<std::int64_t> awaited_;  // when each call waiting reached the page, oldest first
  std::deque<std::string> outbox_;    // each line with its line feed, counted in `unsent_`
  std::atomic<std::size_t> unsent_{0};
  Stage stage_ = Stage::kOpen;
  bool reading_ = false;
  bool ended_ = false;
};

// Past the bound on all peers' unsent answers, ends the peer that holds the most of them. One
// peer at a time: its end looks again once it is done, so that the next one is chosen by what
// is left.
void keep_within_unsent_bound(const std::shared_ptr<Connections::State>& state) {
  if (state->unsent.load() <= state->all_unsent_bound) return;
  if (state->shedding.exchange(true)) return;
  std::shared_ptr<Session> most;
  {
    std::lock_guard lock(state->mutex);
    for (const auto* list : {&state->senders, &state->leaving}) {
      for (const auto& [id, session] : *list) {
        if (!most || session->unsent() > most->unsent()) most = session;
      }
    }
  }
  if (!most || most->unsent() == 0) return state->shedding.store(false);
  most->shed();
}

namespace {

// The connection that gives way to a new peer when the server is full: the oldest that has
// sent no line yet, else the one silent longest past the quiet deadline; none when every one
// is talking or waiting for an answer. The caller holds the state's lock.
std::map<std::uint64_t, std::shared_ptr<Session>>::iterator quietest(Connections::State& state) {
  // Ids grow with each accept: the first unheard one in id order is the oldest.
  const auto unheard = std::find_if(state.senders.begin(), state.senders.end(),
                                    [](const auto& open) { return !open.second->heard(); });
  if (unheard != state.senders.end()) return unheard;
  const auto now = now_ms();
  auto chosen = state.senders.end();
  std::chrono::milliseconds longest{};
  for (auto open = state.senders.begin(); open != state.senders.end(); ++open) {
    const auto silent = open->second->silent_for(now);
    if (!silent || *silent < state.deadlines.quiet) continue;
    // Of peers silent equally long, the oldest (the first in id order) goes.
    if (chosen == state.senders.end() || *silent > longest) {
      chosen = open;
      longest = *silent;
    }
  }
  return chosen;
}

// Tells a peer turned away why, in a line, and closes it. The line is short and the peer's
// socket new and empty, so it is written whole at once or not at all (a peer already gone).
void turn_away(stream_protocol::socket peer) {
  const std::string line = busy_line() + "\n";
  std::error_code ignored;
  peer.non_blocking(true, ignored);
  peer.write_some(asio::buffer(line), ignored);
  peer.close(ignored);
}

// Serves the peer when there is room, making it from the quietest connection when the server
// is full; otherwise turns the peer away.
void serve(asio::io_context& io, stream_protocol::socket peer,
           const std::shared_ptr<Connections::State>& state) {
  std::shared_ptr<Session> giving_way;
  std::int64_t its_last_line = 0;
  bool served = false;
  {
    std::lock_guard lock(state->mutex);
    const bool full = state->senders.size() >= kMaxConnections;
    const auto chosen = full ? quietest(*state) : state->senders.end();
    if (chosen != state->senders.end()) {
      giving_way = chosen->second;
      its_last_line = giving_way->last_line();
      // Answers for it are still taken while it goes.
      state->leaving.emplace(chosen->first, giving_way);
      state->senders.erase(chosen);
    }
    served = !full || giving_way;
    if (served) std::make_shared<Session>(io, std::move(peer), state)->start_listed();
  }
  if (giving_way) giving_way->give_way(its_last_line);
  if (!served) turn_away(std::move(peer));
}

void accept_next(asio::io_context& io, std::shared_ptr<Connections::State> state);

// A failed accept (out of descriptors, for example) is tried again after a pause that doubles
// up to the longest, instead of at once.
void accept_after_pause(asio::io_context& io, std::shared_ptr<Connections::State> state) {
  if (!state->retry) state->retry = std::make_shared<asio::steady_timer>(io);
  state->retry->expires_after(state->retry_pause);
  state->retry_pause = std::min(state->retry_pause * 2, platform::kAcceptRetryLongest);
  state->retry->async_wait([&io, state](std::error_code error) mutable {
    if (!error) accept_next(io, std::move(state));
  });
}

void accept_next(asio::io_context& io, std::shared_ptr<Connections::State> state) {
  auto acceptor = state->acceptor;
  acceptor->async_accept(
      [&io, state = std::move(state)](std::error_code error, stream_protocol::socket peer) mutable {
        if (error == asio::error::operation_aborted || !state->acceptor->is_open()) return;
        if (error) {
          // One line per run of failures, not one per try.
          if (state->retry_pause == platform::kAcceptRetryFirst) report(system_text(error));
          return accept_after_pause(io, std::move(state));
        }
        state->retry_pause = platform::kAcceptRetryFirst;
        // Only processes of this user are served, and no more than the bound at once; others
        // are closed unheard (those of this user told why).
        if (platform::peer_is_same_user(peer.native_handle())) serve(io, std::move(peer), state);
        accept_next(io, std::move(state));
      });
}

}  // namespace

Connections::Connections(Emit emit, Deadlines deadlines, PeerBounds bounds,
                         std::size_t all_unsent_bytes)
    : state_(std::make_shared<State>()) {
  state_->emit = std::move(emit);
  state_->deadlines = deadlines;
  state_->bounds = bounds;
  state_->all_unsent_bound = all_unsent_bytes;
}

Connections::~Connections() {
  // The open connections hold the state they are listed in; letting go of the list ends that
  // cycle, so each connection goes with its last pending read.
  std::map<std::uint64_t, std::shared_ptr<Session>> open;
  std::map<std::uint64_t, std::shared_ptr<Session>> leaving;
  {
    std::lock_guard lock(state_->mutex);
    open.swap(state_->senders);
    leaving.swap(state_->leaving);
  }
  if (state_->acceptor) {
    asio::post(state_->acceptor->get_executor(),
               [acceptor = state_->acceptor, retry = state_->retry] {
                 std::error_code ignored;
                 acceptor->close(ignored);
                 if (retry) retry->cancel();
               });
  }
}

void Connections::listen(asio::io_context& io, SocketPath path) {
  if (state_->listening.exchange(true)) return;
  asio::post(io, [&io, state = state_, path = std::move(path)] {
    auto where = path();
    if (!where) return report(where.error().message);
    auto fd = platform::listen_unix(where.value());
    if (!fd) return report(fd.error().message);
    state->acceptor =
        std::make_shared<stream_protocol::acceptor>(io, stream_protocol(), fd.value());
    accept_next(io, state);
  });
}

void Connections::reply(std::uint64_t connection, std::string line) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto* list : {&state_->senders, &state_->leaving}) {
      if (const auto found = list->find(connection); found != list->end()) session = found->second;
    }
  }
  if (session) session->push(std::move(line));
}

std::size_t Connections::unsent_answer_bytes() const {
  return state_->unsent.load();
}

}  // namespace pellory::agent
