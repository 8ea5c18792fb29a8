#include "agent/server.hpp"

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "agent/framing.hpp"
#include "lib/file_write.hpp"
#include "platform/linux/line_server.hpp"
#include "platform/linux/unix_socket.hpp"

namespace pellory::agent {

namespace {

using asio::local::stream_protocol;
using Strand = asio::strand<asio::io_context::executor_type>;

void report(const std::string& text) {
  std::fprintf(stderr, "%.*s%s\n", static_cast<int>(kChannelErrorPrefix.size()),
               kChannelErrorPrefix.data(), text.c_str());
  std::fflush(stderr);
}

}  // namespace

class Session;

struct Connections::State {
  Emit emit;
  std::mutex mutex;  // guards `senders` only, never across a wait
  std::map<std::uint64_t, std::shared_ptr<Session>> senders;
  std::atomic<std::uint64_t> next_id{0};
  std::atomic<bool> listening{false};
  std::shared_ptr<stream_protocol::acceptor> acceptor;
  std::shared_ptr<asio::steady_timer> retry;  // the pause after a failed accept
  std::chrono::milliseconds retry_pause = platform::kAcceptRetryFirst;
};

// One accepted connection: a reader that turns lines into events and a writer of the replies
// queued for it, both on the connection's own strand. Whichever ends first ends both.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(asio::io_context& io, stream_protocol::socket socket,
          std::shared_ptr<Connections::State> state)
      : socket_(std::move(socket)), strand_(asio::make_strand(io)), state_(std::move(state)) {}

  void start() {
    id_ = state_->next_id.fetch_add(1);
    {
      std::lock_guard lock(state_->mutex);
      state_->senders.emplace(id_, shared_from_this());
    }
    asio::post(strand_, [self = shared_from_this()] { self->read_next(); });
  }

  // Queues a reply; callable from any thread.
  void push(std::string line) {
    asio::post(strand_, [self = shared_from_this(), line = std::move(line)]() mutable {
      if (self->ended_) return;
      self->outbox_.push_back(std::move(line) + "\n");
      if (self->outbox_.size() == 1) self->write_next();
    });
  }

 private:
  void read_next() {
    socket_.async_read_some(asio::buffer(block_),
                            asio::bind_executor(strand_, [self = shared_from_this()](
                                                             std::error_code error, std::size_t n) {
                              if (error) return self->end();
                              self->lines_.feed(std::string_view(self->block_.data(), n));
                              if (self->pass_lines()) self->read_next();
                            }));
  }

  // Hands every complete line to the page; false when the connection ended on a bad one.
  bool pass_lines() {
    while (auto item = lines_.next()) {
      if (item->kind == LineSplitter::Kind::kTooLong || !is_utf8(item->text)) {
        end();
        return false;
      }
      if (is_blank(item->text)) continue;
      state_->emit(kLineEvent, nlohmann::json{{"connection", id_}, {"line", item->text}});
    }
    // A line over the bound ends the connection at once rather than at its line feed.
    if (lines_.skipping()) {
      end();
      return false;
    }
    return true;
  }

  void write_next() {
    asio::async_write(socket_, asio::buffer(outbox_.front()),
                      asio::bind_executor(
                          strand_, [self = shared_from_this()](std::error_code error, std::size_t) {
                            if (self->ended_) return;
                            self->outbox_.pop_front();
                            if (error) return self->end();
                            if (!self->outbox_.empty()) self->write_next();
                          }));
  }

  void end() {
    if (ended_) return;
    ended_ = true;
    std::error_code ignored;
    socket_.close(ignored);
    outbox_.clear();
    {
      std::lock_guard lock(state_->mutex);
      state_->senders.erase(id_);
    }
    state_->emit(kClosedEvent, nlohmann::json{{"connection", id_}});
  }

  stream_protocol::socket socket_;
  Strand strand_;
  std::shared_ptr<Connections::State> state_;
  std::uint64_t id_ = 0;
  std::array<char, kReadBlockBytes> block_{};
  LineSplitter lines_;
  std::deque<std::string> outbox_;
  bool ended_ = false;
};

namespace {

std::size_t open_connections(Connections::State& state) {
  std::lock_guard lock(state.mutex);
  return state.senders.size();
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
        // are closed unheard.
        if (platform::peer_is_same_user(peer.native_handle()) &&
            open_connections(*state) < kMaxConnections) {
          std::make_shared<Session>(io, std::move(peer), state)->start();
        }
        accept_next(io, std::move(state));
      });
}

}  // namespace

Connections::Connections(Emit emit) : state_(std::make_shared<State>()) {
  state_->emit = std::move(emit);
}

Connections::~Connections() {
  // The open connections hold the state they are listed in; letting go of the list ends that
  // cycle, so each connection goes with its last pending read.
  std::map<std::uint64_t, std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(state_->mutex);
    open.swap(state_->senders);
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
    const auto found = state_->senders.find(connection);
    if (found == state_->senders.end()) return;
    session = found->second;
  }
  session->push(std::move(line));
}

}  // namespace pellory::agent
