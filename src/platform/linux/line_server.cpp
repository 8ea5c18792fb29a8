#include "platform/linux/line_server.hpp"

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
  Session(stream_protocol::socket socket, Strand strand, std::size_t max_line_bytes,
          const LineServer::Handler& handler)
      : socket_(std::move(socket)),
        strand_(std::move(strand)),
        input_(max_line_bytes + 1),  // room for the line and its newline
        handler_(handler) {}

  void read_next() {
    asio::async_read_until(socket_, input_, '\n',
                           asio::bind_executor(strand_, [self = shared_from_this()](
                                                            std::error_code error, std::size_t n) {
                             self->on_line(error, n);
                           }));
  }

  void send(std::string line) {
    asio::post(strand_, [self = shared_from_this(), line = std::move(line)]() mutable {
      self->outbox_.push_back(std::move(line) + "\n");
      if (self->outbox_.size() == 1) self->write_next();
    });
  }

 private:
  void on_line(std::error_code error, std::size_t n) {
    // A full buffer without a newline (asio's not_found) means the line is over the bound.
    if (error) return close();
    std::string line(asio::buffers_begin(input_.data()),
                     asio::buffers_begin(input_.data()) + n - 1);
    input_.consume(n);
    handler_(std::move(line),
             [self = shared_from_this()](std::string reply) { self->send(std::move(reply)); });
    read_next();
  }

  void write_next() {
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

  void close() {
    std::error_code ignored;
    socket_.close(ignored);
  }

  stream_protocol::socket socket_;
  Strand strand_;
  asio::streambuf input_;
  LineServer::Handler handler_;
  std::deque<std::string> outbox_;
};

class AsioLineServer final : public LineServer,
                             public std::enable_shared_from_this<AsioLineServer> {
 public:
  AsioLineServer(asio::io_context& io, int fd, std::size_t max_line_bytes, Handler handler)
      : io_(io),
        strand_(asio::make_strand(io)),
        acceptor_(strand_, stream_protocol(), fd),
        max_line_bytes_(max_line_bytes),
        handler_(std::move(handler)) {}

  void accept_next() {
    auto session_strand = asio::make_strand(io_);
    acceptor_.async_accept(
        session_strand,
        asio::bind_executor(strand_, [self = shared_from_this(), session_strand](
                                         std::error_code error, stream_protocol::socket peer) {
          if (error == asio::error::operation_aborted || !self->acceptor_.is_open()) return;
          if (!error && peer_is_same_user(peer.native_handle())) {
            std::make_shared<Session>(std::move(peer), session_strand, self->max_line_bytes_,
                                      self->handler_)
                ->read_next();
          }
          self->accept_next();
        }));
  }

  void stop() override {
    asio::post(strand_, [self = shared_from_this()] {
      std::error_code ignored;
      self->acceptor_.close(ignored);
    });
  }

 private:
  asio::io_context& io_;
  Strand strand_;
  stream_protocol::acceptor acceptor_;
  std::size_t max_line_bytes_;
  Handler handler_;
};

}  // namespace

std::shared_ptr<LineServer> LineServer::start(asio::io_context& io, int listening_fd,
                                              std::size_t max_line_bytes, Handler handler) {
  auto server =
      std::make_shared<AsioLineServer>(io, listening_fd, max_line_bytes, std::move(handler));
  server->accept_next();
  return server;
}

}  // namespace pellory::platform
