#pragma once

// Test plumbing for the agent channel: a pipe to write lines into, a pipe to read lines from
// with a deadline, and a fake application listening on a Unix socket.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/framing.hpp"
#include "platform/linux/unix_socket.hpp"

namespace pellory::testing {

// Reads lines from a descriptor, giving up after a deadline.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  std::optional<std::string> next(std::chrono::milliseconds wait = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (auto item = lines_.next()) return item->text;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char block[65536];
      const ssize_t n = read(fd_, block, sizeof block);
      if (n <= 0) return std::nullopt;
      lines_.feed(std::string_view(block, static_cast<std::size_t>(n)));
    }
  }

 private:
  int fd_;
  agent::LineSplitter lines_;
};

inline bool write_text(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A stand-in for the application: accepts connections on a socket path, records the lines
// each one sends and answers through a handler.
class FakeApp {
 public:
  using Answer = std::function<std::optional<std::string>(const std::string& line)>;

  FakeApp(std::filesystem::path path, Answer answer) : answer_(std::move(answer)) {
    auto fd = platform::listen_unix(path);
    if (!fd) throw std::runtime_error(fd.error().message);
    listener_ = fd.value();
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeApp() { stop(); }

  // Ends every connection and stops listening.
  void stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // Waits until `count` lines have arrived.
  std::vector<std::string> wait_lines(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return lines_.size() >= count; });
    return lines_;
  }

 private:
  void serve() {
    std::vector<int> peers;
    std::vector<agent::LineSplitter> splitters;
    while (!stopping_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (int peer : peers)
        fds.push_back({peer, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 50) <= 0) continue;
      const std::size_t polled = peers.size();  // a peer accepted below was not polled yet
      if (fds[0].revents & POLLIN) {
        const int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer >= 0) {
          peers.push_back(peer);
          splitters.emplace_back();
        }
      }
      for (std::size_t i = 0; i < polled; ++i) {
        if (!(fds[i + 1].revents & (POLLIN | POLLHUP))) continue;
        char block[8192];
        const ssize_t n = read(peers[i], block, sizeof block);
        if (n <= 0) continue;
        splitters[i].feed(std::string_view(block, static_cast<std::size_t>(n)));
        while (auto item = splitters[i].next()) {
          {
            std::lock_guard lock(mutex_);
            lines_.push_back(item->text);
          }
          arrived_.notify_all();
          if (auto reply = answer_(item->text)) write_text(peers[i], *reply + "\n");
        }
      }
    }
    for (int peer : peers)
      close(peer);
  }

  Answer answer_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> lines_;
};

}  // namespace pellory::testing
