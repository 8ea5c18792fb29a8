/*
 * Drives run_relay from both sides: the test plays the client over two pipes, while a fake
 * application listens on a Unix socket or is absent. A line goes through the input pipe to the
 * relay, which passes it to the application or answers it itself, and the reply is read from the
 * output pipe. The relay runs on a thread of its own and uses the fixture's setup, so a test
 * changes that setup before start(). Closing the input ends the relay.
 */
#include "agent/relay.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <future>

#include "agent/messages.hpp"
#include "line_pipe.hpp"
#include "temp_folder.hpp"

namespace pellory::agent {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::FakeApp;
using testing::LineReader;

// The application's answer to every request: its id and "ok"; notifications get nothing.
std::optional<std::string> answer_ok(const std::string& line) {
  // With exceptions off, bad text parses to a discarded value, which is no object, so such a line
  // gets no answer.
  const json message = json::parse(line, nullptr, false);
  if (!message.is_object() || !message.contains("id")) return std::nullopt;
  // The JSON library sorts members by name, so the dump reads id, jsonrpc, result. The expected
  // texts below rely on that order.
  return json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", "ok"}}.dump();
}

// Leaves requests pending, for the tests that end a link or the input before an answer comes.
std::optional<std::string> answer_nothing(const std::string&) {
  return std::nullopt;
}

// An application whose every place is taken: each connection is told so and closed, at once or
// once its first line has come. Told another line, it ends each connection for that reason.
class FullApp {
 public:
  FullApp(const std::filesystem::path& path, bool after_a_line, std::string why = busy_line())
      : after_a_line_(after_a_line), why_(std::move(why)) {
    // Listening starts before the constructor returns, so a test may send its request right after
    // it.
    listener_ = platform::listen_unix(path).value();
    thread_ = std::thread([this] { serve(); });
  }
  // The thread still uses the listener until it is joined, so the descriptor is closed last. If
  // the shutdown does not wake the poll, its 50 ms timeout lets the loop see stopping_.
  ~FullApp() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }

 private:
  void serve() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      // Waits for one line and drops it, so the peer has written before it is turned away. Without
      // this the link is closed at once.
      if (after_a_line_) testing::LineReader(peer).next();
      testing::write_text(peer, why_ + "\n");
      close(peer);
    }
  }

  bool after_a_line_;
  std::string why_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The text an answer gives the client: an error's message or a tool result's text.
std::string reason_of(const std::optional<std::string>& line) {
  // A missing answer is parsed as null and gives "no answer", so a timeout shows up as a failed
  // comparison.
  const json answer = json::parse(line.value_or("null"), nullptr, false);
  if (!answer.is_object()) return "no answer";
  if (answer.contains("error")) return answer["error"]["message"];
  return answer["result"]["content"][0]["text"];
}

std::array<int, 2> pipe_pair() {
  std::array<int, 2> ends{-1, -1};
  EXPECT_EQ(pipe2(ends.data(), O_CLOEXEC), 0);
  return ends;
}

// The leading :: is needed: plain testing would find pellory::testing from line_pipe.hpp, not
// GoogleTest.
class RelayTest : public ::testing::Test {
 protected:
  // Writing to a closed pipe or socket would otherwise end the whole test process by signal;
  // ignored, the write just fails.
  RelayTest() { std::signal(SIGPIPE, SIG_IGN); }

  ~RelayTest() override {
    // The end of input is what makes the relay return, so it has to come before the wait. The
    // future is not valid if the relay was not started or status() has taken its result.
    close_input();
    if (relay_.valid()) relay_.wait_for(10s);
    close(output_[0]);
  }

  void start() {
    relay_ = std::async(std::launch::async, [this] {
      const int status = run_relay(input_[0], output_[1], offer_, setup_);
      // Closing the relay's ends after it returns lets a waiting receive() see the end of the
      // output at once, not after its deadline.
      close(input_[0]);
      close(output_[1]);
      return status;
    });
  }

  void send(std::string_view line) {
    ASSERT_TRUE(testing::write_text(input_[1], std::string(line) + "\n"));
  }
  std::optional<std::string> receive(std::chrono::milliseconds wait = 30s) {
    return out_.next(wait);
  }
  void close_input() {
    // The exchange leaves -1 behind, so the destructor's call does nothing after a test has closed
    // the input itself.
    if (input_[1] >= 0) close(std::exchange(input_[1], -1));
  }
  // Gives -1 if the relay has not ended within 10 seconds. get() empties the future, so a test can
  // call this once.
  int status() { return relay_.wait_for(10s) == std::future_status::ready ? relay_.get() : -1; }

  std::unique_ptr<FakeApp> start_app(FakeApp::Answer answer = answer_ok) {
    return std::make_unique<FakeApp>(socket_, std::move(answer));
  }

  pellory::testing::TempFolder temp;
  std::filesystem::path socket_ = temp / "agent.sock";
  Offer offer_ = Offer::load();
  // By default nothing can be started, and connecting fails until a test listens on socket_. The
  // short times keep the test in which nothing ever listens brief.
  RelaySetup setup_{
      .connect = [this] { return platform::connect_unix(socket_); },
      .start_application = [] { return false; },
      .retry_every = 10ms,
      .start_deadline = 300ms,
  };
  std::array<int, 2> input_ = pipe_pair();
  std::array<int, 2> output_ = pipe_pair();
  LineReader out_{output_[0]};
  // Declared last so that it is destroyed first: the future of std::async blocks until the thread
  // is done, while the members that thread uses still exist.
  std::future<int> relay_;
};

TEST_F(RelayTest, AnswersLocallyWhileNoApplicationRuns) {
  const std::string instructions = offer_.initialize["instructions"].get<std::string>();
  const std::string hello_answer =
      R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":)" +
      json(instructions).dump() +
      R"(,"protocolVersion":"%s","serverInfo":{"name":"pellory","title":"Pellory","version":"0.4.3"}}})";
  const auto with_version = [&](std::string_view version) {
    std::string text = hello_answer;
    return text.replace(text.find("%s"), 2, version);
  };
  // Well-formed JSON, but 1000 levels deep, which the relay answers in the same way as text that
  // is no JSON.
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  // nullopt marks a line that gets no answer. A protocol version of 2025-03-26 comes back as
  // asked, while 1999-01-01 and a missing version both get 2025-06-18.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})",
       with_version("2025-03-26")},
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})",
       with_version("2025-06-18")},
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", with_version("2025-06-18")},
      {R"({"jsonrpc":"2.0","id":"a","method":"ping"})",
       R"({"id":"a","jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})",
       R"({"error":{"code":-32601,"message":"Pellory has no resources/list"},"id":7,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":{"x":1},"method":"ping"})", std::nullopt},
      {"   \t", std::nullopt},
      {"garbage", R"({"error":{"code":-32700,"message":"Not JSON"},"id":null,"jsonrpc":"2.0"})"},
      {deep, R"({"error":{"code":-32700,"message":"Not JSON"},"id":null,"jsonrpc":"2.0"})"},
      {"[1,2]", R"({"error":{"code":-32600,"message":"Not a request"},"id":null,"jsonrpc":"2.0"})"},
      {"null", R"({"error":{"code":-32600,"message":"Not a request"},"id":null,"jsonrpc":"2.0"})"},
      {"42", R"({"error":{"code":-32600,"message":"Not a request"},"id":null,"jsonrpc":"2.0"})"},
  };
  start();
  for (const auto& [line, answer] : cases) {
    send(line);
    // A ping after each line shows that the line itself had no answer.
    send(R"({"jsonrpc":"2.0","id":"probe","method":"ping"})");
    if (answer) {
      EXPECT_EQ(receive(), *answer) << line;
    }
    EXPECT_EQ(receive(), R"({"id":"probe","jsonrpc":"2.0","result":{}})") << line;
  }
  send(R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})");
  const auto tools = receive();
  ASSERT_TRUE(tools);
  EXPECT_TRUE(tools->starts_with(
      R"({"id":3,"jsonrpc":"2.0","result":{"tools":[{"annotations":{"readOnlyHint":true},"description":"Returns an outline)"))
      << *tools;
  EXPECT_EQ(json::parse(*tools)["result"]["tools"], offer_.tools);
  close_input();
  EXPECT_EQ(status(), kRelayEnded);
}

TEST_F(RelayTest, ReplaysTheHandshakeOnANewLinkAndHidesItsAnswer) {
  start();
  const std::string hello =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Claude Code"}}})";
  send(hello);
  ASSERT_TRUE(receive());  // answered locally
  auto app = start_app();
  const std::string ping = R"( {"jsonrpc":"2.0", "id":2,"method":"ping"} )";
  send(ping);
  // The application answers the replayed hello too, and first. That the first line read here has
  // id 2 shows that the relay kept the hello's answer to itself.
  EXPECT_EQ(receive(), R"({"id":2,"jsonrpc":"2.0","result":"ok"})");
  const auto seen = app->wait_lines(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(
      seen[0],
      R"({"id":"pellory-relay-hello","jsonrpc":"2.0","method":"initialize","params":{"clientInfo":{"name":"Claude Code"}}})");
  EXPECT_EQ(seen[1], ping);  // passed through untouched, spaces and all
}

TEST_F(RelayTest, AnInitializeThatOpensTheLinkGoesThroughAloneAndIsAnswered) {
  auto app = start_app();
  start();
  send(R"({"jsonrpc":"2.0","id":"h","method":"initialize"})");
  EXPECT_EQ(receive(), R"({"id":"h","jsonrpc":"2.0","result":"ok"})");
  // No wait is needed: the fake application records a line before it answers it. One line in the
  // list shows that no replayed hello went ahead of it.
  EXPECT_EQ(app->lines(),
            std::vector<std::string>{R"({"jsonrpc":"2.0","id":"h","method":"initialize"})"});
}

TEST_F(RelayTest, ALostLinkAnswersEveryPendingRequestThenAnswersLocallyAgain) {
  auto app = start_app(answer_nothing);
  start();
  send(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"read_canvas"}})");
  send(R"({"jsonrpc":"2.0","id":"six","method":"ping"})");
  // Both requests must have reached the application before it stops, or they would not be pending
  // on the lost link. Their errors then come in the order they were sent.
  app->wait_lines(2);
  app->stop();
  EXPECT_EQ(
      receive(),
      R"({"error":{"code":-32603,"message":"Pellory was closed before it answered."},"id":5,"jsonrpc":"2.0"})");
  EXPECT_EQ(
      receive(),
      R"({"error":{"code":-32603,"message":"Pellory was closed before it answered."},"id":"six","jsonrpc":"2.0"})");
  app.reset();
  send(R"({"jsonrpc":"2.0","id":8,"method":"ping"})");
  // The empty result shows that the relay answered by itself; an answer from the fake application
  // would say "ok".
  EXPECT_EQ(receive(), R"({"id":8,"jsonrpc":"2.0","result":{}})");
}

TEST_F(RelayTest, AToolCallStartsTheApplicationAndIsHandedOver) {
  std::unique_ptr<FakeApp> app;
  // Runs on the relay's thread. The test reads app only after the answer to call 9, which cannot
  // come before app is set.
  setup_.start_application = [&] {
    app = start_app();
    return true;
  };
  start();
  send(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})");
  ASSERT_TRUE(receive());
  send(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"read_canvas"}})");
  EXPECT_EQ(receive(), R"({"id":9,"jsonrpc":"2.0","result":"ok"})");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->lines().size(), 2u);  // the replayed hello, then the call
}

TEST_F(RelayTest, AToolCallIsRefusedWhenTheApplicationCannotStartOrNeverListens) {
  int starts = 0;
  // The first start fails at once; the second seems to work, but nothing ever listens.
  setup_.start_application = [&] { return ++starts > 1; };
  start();
  // The ids are pieces of JSON, a number and a quoted text, put unchanged into both the request
  // and the expected answer.
  for (const char* id : {"4", "\"again\""}) {
    send(std::string(R"({"jsonrpc":"2.0","id":)") + id +
         R"(,"method":"tools/call","params":{"name":"add_plan"}})");
    EXPECT_EQ(
        receive(),
        std::string(R"({"id":)") + id +
            R"(,"jsonrpc":"2.0","result":{"content":[{"text":"Pellory didn't start in time. Ask the user to open Pellory, then try again.","type":"text"}],"isError":true}})");
  }
  // One start for each call: the first failure does not keep the second call from trying again.
  EXPECT_EQ(starts, 2);
}

// The application turns a link away when every place is taken, whether the call got through
// before it did or not: the client hears that reason, and the line that carried it is no answer
// of its own.
TEST_F(RelayTest, ACallTheApplicationHasNoRoomForIsAnsweredWithThatReason) {
  bool closed_before_writes = false;
  // A copy of the fixture's connect, so that the new one calls it and not itself.
  const auto connect = setup_.connect;
  setup_.connect = [&]() -> Result<int> {
    auto fd = connect();
    if (fd && closed_before_writes) {
      // POLLRDHUP reports that the application has closed its end. Holding the descriptor back
      // until then makes sure that the relay's first write comes after the close.
      pollfd ended{fd.value(), POLLRDHUP, 0};
      EXPECT_EQ(poll(&ended, 1, 30000), 1);
    }
    return fd;
  };
  start();
  send(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})");
  ASSERT_TRUE(receive());
  for (const bool before : {true, false}) {
    closed_before_writes = before;
    {
      // The two flags must be opposites: an application waiting for a line, and a connect waiting
      // for the application to close, would hold each other up until a deadline.
      FullApp app(socket_, !before);
      send(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"read_canvas"}})");
      EXPECT_EQ(reason_of(receive()), kBusyText) << before;
    }
    send(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
    // If the busy line had been passed on to the client, it would be read here in place of the
    // ping's answer.
    EXPECT_EQ(receive(), R"({"id":"p","jsonrpc":"2.0","result":{}})") << before;
  }
}

// Requests on their way when the link is turned away: the handshake is answered as if the
// application were not running, and a call hears why it was not made.
TEST_F(RelayTest, RequestsForwardedBeforeTheLinkWasTurnedAwayAreAnsweredAsTheRelayCan) {
  // Listening before the relay starts, so even the initialize is forwarded and is already on the
  // link when that link is turned away.
  FullApp app(socket_, true);
  start();
  send(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
  const json hello = json::parse(receive().value_or("null"));
  EXPECT_EQ(hello["id"], 1);
  EXPECT_EQ(hello["result"]["protocolVersion"], "2025-03-26");
  send(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"read_canvas"}})");
  EXPECT_EQ(
      receive(),
      R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"Pellory is busy with other agent connections; try again","type":"text"}],"isError":true}})");
}

// A link the application ends because its answers went unread: the calls on it hear that reason,
// with its own code, and the next request opens a link again.
TEST_F(RelayTest, RequestsOnALinkEndedForUnreadAnswersHearThatReason) {
  start();
  {
    // The inner scope stops this application before the next one listens on the same path.
    FullApp app(socket_, true, unread_line());
    send(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"read_canvas"}})");
    EXPECT_EQ(reason_of(receive()), kUnreadText);
  }
  {
    FullApp app(socket_, true, unread_line());
    send(R"({"jsonrpc":"2.0","id":6,"method":"resources/list"})");
    const json answer = json::parse(receive().value_or("null"));
    EXPECT_EQ(answer["id"], 6);
    // A request that is no tool call hears the reason as a protocol error with its code; the tool
    // call above and this one share the same text.
    EXPECT_EQ(answer["error"], (json{{"code", kAnswersUnread}, {"message", kUnreadText}}));
  }
  auto app = start_app();
  send(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"read_canvas"}})");
  EXPECT_EQ(receive(), R"({"id":7,"jsonrpc":"2.0","result":"ok"})");
}

TEST_F(RelayTest, EndsWithZeroAtTheEndOfInputEvenWithRequestsUnanswered) {
  auto app = start_app(answer_nothing);
  start();
  send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  // Makes sure that the ping is with the application, still unanswered, when the input ends.
  app->wait_lines(1);
  close_input();
  EXPECT_EQ(status(), kRelayEnded);
}

TEST_F(RelayTest, AnOversizedLineIsAnsweredAndTheNextLineStillWorks) {
  start();
  // A write to a full pipe blocks until the relay reads on, so the long line is written from a
  // second thread while this one reads the answers.
  std::thread writer([this] {
    const std::string huge(kMaxLineBytes + 10, 'x');
    testing::write_text(input_[1], huge + "\n");
    testing::write_text(input_[1],
                        std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") + "\n");
  });
  EXPECT_EQ(receive(),
            R"({"error":{"code":-32600,"message":"Request too long"},"id":null,"jsonrpc":"2.0"})");
  // The ping's answer comes straight after the one error, so the rest of the long line was not
  // taken for further requests.
  EXPECT_EQ(receive(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  writer.join();
}

TEST(RelayOutput, AFailedWriteEndsTheRelayWithOne) {
  std::signal(SIGPIPE, SIG_IGN);
  int input[2];
  int output[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  // With no reader left, the relay's first write to its output fails.
  close(output[0]);
  const std::string ping = std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") + "\n";
  ASSERT_TRUE(testing::write_text(input[1], ping));
  // The ping is already in the pipe and the input ends after it, so a relay that overlooked the
  // failed write would still return, with kRelayEnded, and fail the check below.
  close(input[1]);
  const RelaySetup setup{.connect = [] { return Result<int>(fail("no application")); },
                         .start_application = [] { return false; }};
  EXPECT_EQ(run_relay(input[0], output[1], Offer::load(), setup), kRelayFailed);
  close(input[0]);
  close(output[1]);
}

}  // namespace
}  // namespace pellory::agent
