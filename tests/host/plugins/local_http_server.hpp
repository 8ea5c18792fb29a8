#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for the HTTP plug-in's tests: one thread per connection,
// one request per connection, fixed routes. Nothing leaves the machine.
//
//   /hello     200 "hello" with the header "X-Test: yes"
//   /echo      200, the request's method, headers and body as the body
//   /redirect  302 to /hello        /to-file  302 to file:///etc/passwd
//   /big       200 with 1000 bytes  /slow     200 that sends a byte a second until stopped
//
// A test adds its own fixed answers with `add_route`; they are looked up before the routes above.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pellory::testing {

class LocalHttpServer {
 public:
  LocalHttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~LocalHttpServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    for (auto& worker : workers_)
      worker.join();
  }

  // Answers `path` with `status` (such as "200 OK") and `body` from now on; `headers` are
  // further header lines, each ending in "\r\n".
  void add_route(const std::string& path, const std::string& status, const std::string& body,
                 const std::string& headers = "") {
    std::lock_guard lock(routes_mutex_);
    routes_[path] = {status, headers, body};
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void accept_loop() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      workers_.emplace_back([this, client] { serve(client); });
    }
  }

  static std::string read_request(int client) {
    std::string request;
    char buffer[4096];
    std::size_t body_length = 0;
    for (;;) {
      const auto end = request.find("\r\n\r\n");
      if (end != std::string::npos) {
        const auto at = request.find("Content-Length: ");
        if (at != std::string::npos && at < end) body_length = std::stoul(request.substr(at + 16));
        if (request.size() >= end + 4 + body_length) return request;
      }
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return request;
      request.append(buffer, static_cast<std::size_t>(got));
    }
  }

  static void send_all(int client, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t done = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (done <= 0) return;
      sent += static_cast<std::size_t>(done);
    }
  }

  static std::string answer(const std::string& status, const std::string& extra,
                            const std::string& body) {
    return "HTTP/1.1 " + status + "\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
  }

  void serve(int client) {
    const std::string request = read_request(client);
    const auto space = request.find(' ');
    const auto path = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
    if (auto added = added_route(path)) {
      send_all(client, answer(added->status, added->headers, added->body));
    } else if (path == "/hello") {
      send_all(client, answer("200 OK", "X-Test: yes\r\n", "hello"));
    } else if (path == "/echo") {
      send_all(client, answer("200 OK", "", request));
    } else if (path == "/redirect") {
      send_all(client, answer("302 Found", "Location: /hello\r\n", ""));
    } else if (path == "/to-file") {
      send_all(client, answer("302 Found", "Location: file:///etc/passwd\r\n", ""));
    } else if (path == "/big") {
      send_all(client, answer("200 OK", "", std::string(1000, 'x')));
    } else if (path == "/slow") {
      send_all(client, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
      for (int i = 0; i < 30 && !stopping_; ++i) {
        send_all(client, "x");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    } else {
      send_all(client, answer("404 Not Found", "", "no such route"));
    }
    ::close(client);
  }

  struct Route {
    std::string status;
    std::string headers;
    std::string body;
  };

  std::optional<Route> added_route(const std::string& path) {
    std::lock_guard lock(routes_mutex_);
    const auto found = routes_.find(path);
    if (found == routes_.end()) return std::nullopt;
    return found->second;
  }

  std::mutex routes_mutex_;
  std::map<std::string, Route> routes_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

}  // namespace pellory::testing
