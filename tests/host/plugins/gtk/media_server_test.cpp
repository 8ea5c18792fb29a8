// The loopback media server on a real socket: a range of a recording streams to the end it
// names, and no client can keep the others out by holding connections open or by no longer
// reading. The clients run on threads of their own while the test turns the main loop.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "scope_fixture.hpp"
#include "shell/gtk/plugins/plugins_gtk.hpp"

namespace pellory::shell::gtk::plugins {
namespace {

using nlohmann::json;
using testing::ScopeFixture;

// A client that has not had its answer in this long has failed.
constexpr auto kGiveUp = std::chrono::seconds(30);
// How long a client waiting for a place is watched for an answer that must not come yet.
constexpr auto kNotYetWait = std::chrono::milliseconds(500);

class RecordingReply final : public Reply {
 public:
  explicit RecordingReply(std::optional<json>& value) : value_(value) {}
  void ok(nlohmann::ordered_json value) override { value_ = json::parse(value.dump()); }
  void fail(std::string text) override { ADD_FAILURE() << text; }

 private:
  std::optional<json>& value_;
};

// One client connection, blocking; closed when it goes.
class Client {
 public:
  explicit Client(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }

  void ask(const std::string& path, int port, const std::string& range) {
    const std::string request = "GET " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nRange: " + range + "\r\n\r\n";
    ASSERT_EQ(::send(fd_, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
  }

  // Reads up to `limit` bytes, or to the end of the connection.
  std::string read(std::size_t limit = std::string::npos) {
    std::string got;
    char buffer[64 * 1024];
    while (got.size() < limit) {
      const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, limit - got.size()), 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  // Whether anything of an answer comes within `wait`.
  bool answered_within(std::chrono::milliseconds wait) {
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(wait.count())) > 0;
  }

  // The answer's head, up to and without its blank line; the body's first bytes stay unread.
  std::string head() {
    std::string got;
    char c;
    while (!got.ends_with("\r\n\r\n") && ::recv(fd_, &c, 1, 0) == 1)
      got.push_back(c);
    return got;
  }

 private:
  int fd_;
  bool connected_ = false;
};

class MediaServerOnLoopback : public ::testing::Test {
 protected:
  // Serves `relative` with a server of these limits; its port and address path.
  void serve(const std::string& relative, MediaServerLimits limits) {
    for (auto& command : media_calls(fixture_.scope, limits))
      handlers_.emplace(command.name, std::move(command.call));
    std::optional<json> answer;
    Call call;
    call.command = "media.serve";
    call.window_label = "main";
    call.args = {{"path", fixture_.at(relative)}};
    handlers_.at("media.serve")(call, std::make_shared<RecordingReply>(answer));
    ASSERT_TRUE(answer);
    const std::string url = (*answer)["url"];
    const std::string origin = "http://127.0.0.1:";
    ASSERT_TRUE(url.starts_with(origin)) << url;
    const auto slash = url.find('/', origin.size());
    port_ = std::stoi(url.substr(origin.size(), slash - origin.size()));
    path_ = url.substr(slash);
  }

  // Turns the main loop until `work` (run on a thread of its own) has its answer.
  template <typename T>
  T settle(std::function<T()> work) {
    auto answer = std::async(std::launch::async, std::move(work));
    const auto give_up = std::chrono::steady_clock::now() + kGiveUp;
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "no answer in time";
        break;
      }
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return answer.get();
  }

  // A whole request on a connection of its own: the answer's head, or "" when the connection
  // was closed before any answer.
  std::string ask_head(const std::string& range) {
    return settle<std::string>([this, range] {
      Client client(port_);
      if (!client.connected()) return std::string();
      client.ask(path_, port_, range);
      return client.head();
    });
  }

  ScopeFixture fixture_;
  std::map<std::string, shell::plugins::PluginCall> handlers_;
  int port_ = 0;
  std::string path_;
};

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 7 + i / 4096) % 251);
  return bytes;
}

TEST_F(MediaServerOnLoopback, AnOpenEndedRangeStreamsToTheEndOfTheFile) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  const std::string content = pattern(9 * 1024 * 1024 + 7);  // many pieces of an answer
  testing::write_file(fixture_.data() / "talk.mp4", content);
  serve("data/talk.mp4", {});
  const std::string answer = settle<std::string>([this, &content] {
    Client client(port_);
    client.ask(path_, port_, "bytes=1000-");
    std::string head = client.head();
    return head + "|" + client.read(content.size());
  });
  const auto bar = answer.find('|');
  const std::string head = answer.substr(0, bar);
  EXPECT_TRUE(head.starts_with("HTTP/1.1 206")) << head;
  EXPECT_NE(head.find("Content-Range: bytes 1000-" + std::to_string(content.size() - 1) + "/" +
                      std::to_string(content.size())),
            std::string::npos)
      << head;
  EXPECT_TRUE(answer.substr(bar + 1) == content.substr(1000)) << "the body differs";
}

TEST_F(MediaServerOnLoopback, ConnectionsBeyondTheBoundWaitForAPlace) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  testing::write_file(fixture_.data() / "talk.mp4", pattern(1000));
  serve("data/talk.mp4", {.max_connections = 2, .idle_seconds = 30});
  // Two connections that send nothing hold both places; a third is answered only once one of
  // them has gone.
  const std::string outcome = settle<std::string>([this] {
    std::optional<Client> first(std::in_place, port_);
    Client second(port_);
    Client third(port_);
    third.ask(path_, port_, "bytes=0-9");
    std::string seen = third.answered_within(kNotYetWait) ? "answered early " : "waited ";
    first.reset();
    seen += third.head().starts_with("HTTP/1.1 206") ? "answered" : "refused";
    return seen;
  });
  EXPECT_EQ(outcome, "waited answered");
}

TEST_F(MediaServerOnLoopback, IdleAndStalledConnectionsAreLetGo) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  constexpr std::uint64_t kSize = 256ull * 1024 * 1024;  // far more than sockets buffer
  testing::write_file(fixture_.data() / "film.mp4", "");
  std::filesystem::resize_file(fixture_.data() / "film.mp4", kSize);
  serve("data/film.mp4", {.max_connections = 1, .idle_seconds = 1});
  const std::string outcome = settle<std::string>([this] {
    std::string seen;
    {
      // A connection that never asks is closed.
      Client idle(port_);
      seen += idle.read().empty() ? "idle closed, " : "idle answered, ";
    }
    // A reader that stops reading holds the only place until its answer can no longer be
    // written; then the next request is answered.
    Client stalled(port_);
    stalled.ask(path_, port_, "bytes=0-");
    if (!stalled.head().starts_with("HTTP/1.1 206")) return seen + "no answer";
    Client next(port_);
    next.ask(path_, port_, "bytes=0-9");
    seen += next.head().starts_with("HTTP/1.1 206") ? "next answered, " : "next refused, ";
    seen += stalled.read().size() < kSize ? "stalled cut short" : "stalled whole";
    return seen;
  });
  EXPECT_EQ(outcome, "idle closed, next answered, stalled cut short");
}

}  // namespace
}  // namespace pellory::shell::gtk::plugins
