// The loopback media server on a real socket: a range of a recording streams to the end it
// names, and no client can keep the others out by holding connections open, by sending its
// request a byte at a time, by no longer reading, or by using up the descriptors. The clients
// run on threads of their own while the test turns the main loop.

#include "shell/gtk/plugins/media_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scope_fixture.hpp"

namespace pellory::shell::gtk::plugins {
namespace {

using nlohmann::json;
using testing::ScopeFixture;

// A client that has not had its answer in this long has failed.
constexpr auto kGiveUp = std::chrono::seconds(30);
// How long a client waiting for a place is watched for an answer that must not come yet.
constexpr auto kNotYetWait = std::chrono::milliseconds(500);
// The flood the player's request must get through: connections that send their request a
// byte at a time, and connections that send nothing at all.
constexpr int kTricklers = 40;
constexpr int kSilent = 1000;
// A trickler sends its next byte this often: far more often than the server's deadline, so
// that only the deadline, not an idle time, can let it go.
constexpr auto kTrickleEvery = std::chrono::milliseconds(200);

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

  // Sends what it can of `bytes`; a connection the server closed is no failure here.
  void send_some(std::string_view bytes) {
    (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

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
      // Turns as the application's loop does, resting only when there is nothing to do.
      if (!g_main_context_iteration(nullptr, FALSE))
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

TEST_F(MediaServerOnLoopback, AFileTheHostOffersItselfIsServedToItsPagesUntilWithdrawn) {
  const std::string content = pattern(3 * 1024 * 1024 + 11);
  testing::write_file(fixture_.data() / "walk.mp3", content);
  const UniqueFd fd(::open((fixture_.data() / "walk.mp3").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  auto hosted = create_hosted_media("pellory://localhost");
  auto offered = hosted->offer(UniqueFd(::dup(fd.get())), "Files/walk.mp3");
  ASSERT_TRUE(offered) << offered.error().message;
  const std::string url = offered.value();
  const std::string origin = "http://127.0.0.1:";
  ASSERT_TRUE(url.starts_with(origin)) << url;
  const auto slash = url.find('/', origin.size());
  port_ = std::stoi(url.substr(origin.size(), slash - origin.size()));
  path_ = url.substr(slash);

  const std::string answer = settle<std::string>([this, &content] {
    Client client(port_);
    client.ask(path_, port_, "bytes=100-");
    std::string head = client.head();
    return head + "|" + client.read(content.size());
  });
  const auto bar = answer.find('|');
  const std::string head = answer.substr(0, bar);
  EXPECT_TRUE(head.starts_with("HTTP/1.1 206")) << head;
  EXPECT_NE(head.find("Content-Type: audio/mpeg"), std::string::npos) << head;
  EXPECT_NE(head.find("Access-Control-Allow-Origin: pellory://localhost"), std::string::npos)
      << head;
  EXPECT_TRUE(answer.substr(bar + 1) == content.substr(100)) << "the body differs";

  hosted->withdraw(url);
  EXPECT_TRUE(ask_head("bytes=0-").starts_with("HTTP/1.1 404")) << "its address answers no more";
  hosted->withdraw(url);  // once more, or an address it never gave: no harm
  hosted->withdraw("http://127.0.0.1:1/elsewhere");
}

// Raises this process's limit of descriptors to at least `wanted` for as long as it lives, when
// the hard limit allows; says whether it could.
class DescriptorRoom {
 public:
  explicit DescriptorRoom(rlim_t wanted) {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    rlimit raised = before_;
    if (raised.rlim_cur < wanted) raised.rlim_cur = std::min(wanted, raised.rlim_max);
    enough_ = raised.rlim_cur >= wanted && ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
  }
  ~DescriptorRoom() { ::setrlimit(RLIMIT_NOFILE, &before_); }
  DescriptorRoom(const DescriptorRoom&) = delete;
  DescriptorRoom& operator=(const DescriptorRoom&) = delete;

  bool enough() const { return enough_; }

 private:
  rlimit before_{};
  bool enough_ = false;
};

// While it lives, this process can open no descriptor: its limit is lowered to a little above
// the descriptors it has open (not below: the main loop's poll fails on a limit lower than the
// number of descriptors it watches) and the room left is filled.
class DescriptorsUsedUp {
 public:
  DescriptorsUsedUp() {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    rlimit lowered = before_;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free) + kRoom;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
      taken_.push_back(fd);
  }
  ~DescriptorsUsedUp() {
    for (int fd : taken_)
      ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &before_);
  }
  DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
  DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

 private:
  static constexpr rlim_t kRoom = 64;
  rlimit before_{};
  std::vector<int> taken_;
};

TEST_F(MediaServerOnLoopback, AnswersBeyondTheBoundWaitForAPlace) {
  constexpr std::uint64_t kSize = 256ull * 1024 * 1024;  // far more than sockets buffer
  testing::write_file(fixture_.data() / "film.mp4", "");
  std::filesystem::resize_file(fixture_.data() / "film.mp4", kSize);
  serve("data/film.mp4", {.max_connections = 2, .idle_seconds = 30});
  // Connections that send nothing hold no place; two readers that stop reading hold both, and a
  // third is answered only once one of them has gone.
  const std::string outcome = settle<std::string>([this] {
    Client silent(port_);
    Client also_silent(port_);
    auto first = std::make_unique<Client>(port_);
    Client second(port_);
    for (Client* reader : {first.get(), &second}) {
      reader->ask(path_, port_, "bytes=0-");
      if (!reader->head().starts_with("HTTP/1.1 206")) return std::string("reader refused");
    }
    Client third(port_);
    third.ask(path_, port_, "bytes=0-9");
    std::string seen = third.answered_within(kNotYetWait) ? "answered early " : "waited ";
    first.reset();
    seen += third.head().starts_with("HTTP/1.1 206") ? "answered" : "refused";
    return seen;
  });
  EXPECT_EQ(outcome, "waited answered");
}

TEST_F(MediaServerOnLoopback, ConnectionsThatDoNotNameARecordingInTimeAndStalledReadersAreLetGo) {
  constexpr std::uint64_t kSize = 256ull * 1024 * 1024;  // far more than sockets buffer
  testing::write_file(fixture_.data() / "film.mp4", "");
  std::filesystem::resize_file(fixture_.data() / "film.mp4", kSize);
  serve("data/film.mp4", {.max_connections = 1, .idle_seconds = 1, .request_seconds = 1});
  const std::string outcome = settle<std::string>([this] {
    std::string seen;
    {
      // A connection that never asks is closed.
      Client idle(port_);
      seen += idle.read().empty() ? "idle closed, " : "idle answered, ";
    }
    {
      // So is one that keeps sending, a byte at a time, a request it never finishes.
      Client trickling(port_);
      std::atomic<bool> closed = false;
      std::thread sender([&] {
        const std::string request = "GET /" + std::string(4096, 'a');
        for (std::size_t at = 0; at < request.size() && !closed; ++at) {
          trickling.send_some(request.substr(at, 1));
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      });
      seen += trickling.read().empty() ? "trickling closed, " : "trickling answered, ";
      closed = true;
      sender.join();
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
  EXPECT_EQ(outcome, "idle closed, trickling closed, next answered, stalled cut short");
}

TEST_F(MediaServerOnLoopback, ThePlayersRequestGetsThroughAFloodOfSilentAndTricklingConnections) {
  // Each connection takes a descriptor on both ends; the server keeps a bounded number.
  DescriptorRoom room(2 * (kTricklers + kSilent) + 1024);
  if (!room.enough()) GTEST_SKIP() << "the descriptor limit is too low for the flood";
  const std::string content = pattern(4 * 1024 * 1024);
  testing::write_file(fixture_.data() / "talk.mp4", content);
  serve("data/talk.mp4", {});
  const std::string outcome = settle<std::string>([this, &content] {
    std::vector<std::unique_ptr<Client>> tricklers;
    for (int i = 0; i < kTricklers; ++i)
      tricklers.push_back(std::make_unique<Client>(port_));
    std::atomic<bool> done = false;
    std::thread trickle([&] {
      while (!done) {
        for (auto& client : tricklers)
          client->send_some("G");
        std::this_thread::sleep_for(kTrickleEvery);
      }
    });
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < kSilent; ++i)
      silent.push_back(std::make_unique<Client>(port_));
    const auto asked = std::chrono::steady_clock::now();
    Client player(port_);
    player.ask(path_, port_, "bytes=1000-1999");
    const std::string head = player.head();
    const std::string body = player.read(1000);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    std::cout << "the player's range request was answered in " << waited.count() << " ms\n";
    done = true;
    trickle.join();
    if (!head.starts_with("HTTP/1.1 206")) return "refused: " + head;
    return body == content.substr(1000, 1000) ? std::string("answered") : "a different body";
  });
  EXPECT_EQ(outcome, "answered");
}

TEST_F(MediaServerOnLoopback, WithNoDescriptorLeftAcceptingRestsAndServesOn) {
  testing::write_file(fixture_.data() / "talk.mp4", pattern(1000));
  serve("data/talk.mp4", {});
  // The request waits in the backlog, sent before the server could accept its connection.
  Client player(port_);
  player.ask(path_, port_, "bytes=0-9");
  {
    DescriptorsUsedUp used_up;
    // Accepting fails; the server must leave the ready listener alone for a while, which a loop
    // with nothing to do shows, rather than try again at every turn.
    bool rested = false;
    for (int turn = 0; turn < 1000 && !rested; ++turn)
      rested = !g_main_context_iteration(nullptr, FALSE);
    EXPECT_TRUE(rested) << "the main loop never went idle";
  }
  const std::string head = settle<std::string>([&player] { return player.head(); });
  EXPECT_TRUE(head.starts_with("HTTP/1.1 206")) << head;
}

}  // namespace
}  // namespace pellory::shell::gtk::plugins
