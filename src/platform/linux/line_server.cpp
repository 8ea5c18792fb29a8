/*
 * Accepts connections on a listening Unix socket and turns the bytes of each peer into handler
 * calls, one per line. AsioLineServer runs the accept loop on its own strand and gives a peer of
 * the same user a Session with a separate strand, so that several threads running the context can
 * serve peers side by side. A Session loops from read_next through on_line to the handler and
 * back, while replies go through send into a queue. Pending operations and reply functions hold
 * shared pointers to their object, which keep it alive until the last of them is gone.
 */
#include "platform/linux/line_server.hpp"

#include <algorithm>
#include <asio.hpp>
#include <deque>
#include <utility>

#include "platform/linux/unix_socket.hpp"

namespace pellory::platform {

namespace {

using asio::local::stream_protocol;
using Strand = asio::strand<asio::io_context::executor_type>;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(stream_protocol::socket socket, Strand strand, const LineLimits& limits,
          const LineServer::Handler& handler)
      : socket_(std::move(socket)),
        strand_(std::move(strand)),
        deadline_(strand_),
        input_(limits.max_line_bytes + 1),  // room for the line and its newline
        line_deadline_(limits.line_deadline),
        handler_(handler) {}

  void read_next() {
    arm_deadline();
    // May complete from bytes that are already in the buffer, since one read can bring in several
    // lines.
    asio::async_read_until(socket_, input_, '\n',
                           asio::bind_executor(strand_, [self = shared_from_this()](
                                                            std::error_code error, std::size_t n) {
                             self->on_line(error, n);
                           }));
  }

  void send(std::string line) {
    asio::post(strand_, [self = shared_from_this(), line = std::move(line)]() mutable {
      // A line stays at the front of the queue until its write has completed, so a size of one
      // after the push means that no write is under way. With two or more, the running write's
      // completion sends the next.
      self->outbox_.push_back(std::move(line) + "\n");
      if (self->outbox_.size() == 1) self->write_next();
    });
  }

  // Callable from any thread.
  void close_soon() {
    asio::post(strand_, [self = shared_from_this()] { self->close(); });
  }

 private:
  void arm_deadline() {
    if (line_deadline_.count() <= 0) return;
    deadline_.expires_after(line_deadline_);
    // The timer was built on the strand, so this handler runs there without bind_executor and does
    // not overlap the other socket work.
    deadline_.async_wait([self = shared_from_this()](std::error_code error) {
      if (!error) self->close();  // cancelled when a line arrived in time
    });
  }

  void on_line(std::error_code error, std::size_t n) {
    deadline_.cancel();
    // A full buffer without a newline (asio's not_found) means the line is over the bound.
    if (error) return close();
    // The count n includes the newline: for "re-open\n" it is 8, the line gets 7 characters and 8
    // are consumed. Bytes after the newline stay in the buffer for the next read.
    std::string line(asio::buffers_begin(input_.data()),
                     asio::buffers_begin(input_.data()) + n - 1);
    input_.consume(n);
    handler_(std::move(line),
             [self = shared_from_this()](std::string reply) { self->send(std::move(reply)); });
    // Reading goes on without waiting for the reply, so replies leave in the order in which the
    // handler sends them.
    read_next();
  }

  void write_next() {
    // The buffer only points at the queued string. Appending to a deque leaves its elements in
    // place, so lines may be queued during the write.
    asio::async_write(socket_, asio::buffer(outbox_.front()),
                      asio::bind_executor(
                          strand_, [self = shared_from_this()](std::error_code error, std::size_t) {
                            self->outbox_.pop_front();
                            if (error) {
                              self->outbox_.clear();
                              return self->close();
                            }
                            if (!self->outbox_.empty()) self->write_next();
                          }));
  }

  // May run more than once. Closing makes a pending read or write complete with an error, which
  // leads back here and then lets go of the session.
  void close() {
    std::error_code ignored;
    deadline_.cancel();
    socket_.close(ignored);
  }

  stream_protocol::socket socket_;
  Strand strand_;
  asio::steady_timer deadline_;
  asio::streambuf input_;
  std::chrono::milliseconds line_deadline_;
  // A copy, not a reference, because a session can outlive the server that made it.
  LineServer::Handler handler_;
  std::deque<std::string> outbox_;
};

class AsioLineServer final : public LineServer,
                             public std::enable_shared_from_this<AsioLineServer> {
 public:
  AsioLineServer(asio::io_context& io, int fd, LineLimits limits, Handler handler)
      : io_(io),
        strand_(asio::make_strand(io)),
        acceptor_(strand_, stream_protocol(), fd),
        retry_(strand_),
        limits_(limits),
        handler_(std::move(handler)) {}

  void accept_next() {
    auto session_strand = asio::make_strand(io_);
    acceptor_.async_accept(
        session_strand,
        asio::bind_executor(strand_, [self = shared_from_this(), session_strand](
                                         std::error_code error, stream_protocol::socket peer) {
          // Ending without another accept drops the loop's hold on the server once it has been
          // stopped.
          if (error == asio::error::operation_aborted || !self->acceptor_.is_open()) return;
          if (error) return self->retry_later();
          // One successful accept brings the pause back to its shortest.
          self->retry_pause_ = kAcceptRetryFirst;
          if (peer_is_same_user(peer.native_handle())) self->serve(std::move(peer), session_strand);
          self->accept_next();
        }));
  }

  void stop() override {
    asio::post(strand_, [self = shared_from_this()] {
      std::error_code ignored;
      self->retry_.cancel();
      self->acceptor_.close(ignored);
    });
  }

 private:
  void serve(stream_protocol::socket peer, Strand session_strand) {
    // Ended sessions are dropped first so that they do not count towards the limit. A limit of
    // zero means no limit.
    std::erase_if(sessions_, [](const std::weak_ptr<Session>& held) { return held.expired(); });
    if (limits_.max_connections > 0 && sessions_.size() >= limits_.max_connections) {
      // The oldest session runs on another strand, so it is asked to close itself there instead of
      // being closed from here.
      if (auto oldest = sessions_.front().lock()) oldest->close_soon();
      sessions_.pop_front();
    }
    auto session = std::make_shared<Session>(std::move(peer), session_strand, limits_, handler_);
    sessions_.push_back(session);
    session->read_next();
  }

  // Accepting failed (no descriptors left, most likely): pause before the next try so that
  // the loop does not spin while nothing can be accepted.
  void retry_later() {
    // Waits the current pause and doubles it for the next failure: 50, 100, 200, 400, 800, 1600,
    // then 2000 ms each time.
    retry_.expires_after(retry_pause_);
    retry_pause_ = std::min(retry_pause_ * 2, kAcceptRetryLongest);
    retry_.async_wait(asio::bind_executor(strand_, [self = shared_from_this()](std::error_code e) {
      // The server may have been stopped after the timer ran out but before this handler ran.
      if (!e && self->acceptor_.is_open()) self->accept_next();
    }));
  }

  asio::io_context& io_;
  Strand strand_;
  stream_protocol::acceptor acceptor_;
  asio::steady_timer retry_;
  std::chrono::milliseconds retry_pause_ = kAcceptRetryFirst;
  LineLimits limits_;
  Handler handler_;
  std::deque<std::weak_ptr<Session>> sessions_;  // oldest first; touched on `strand_` only
};

}  // namespace

std::shared_ptr<LineServer> LineServer::start(asio::io_context& io, int listening_fd,
                                              LineLimits limits, Handler handler) {
  auto server = std::make_shared<AsioLineServer>(io, listening_fd, limits, std::move(handler));
  // Done here and not in the constructor, because shared_from_this needs a shared pointer that
  // already owns the server.
  server->accept_next();
  return server;
}

}  // namespace pellory::platform
