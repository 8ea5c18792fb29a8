#include "agent/server.hpp"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "agent/messages.hpp"
#include "line_pipe.hpp"
#include "temp_folder.hpp"

namespace pellory::agent {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct Event {
  std::string name;
  json payload;
};

class ServerFixture : public ::testing::Test {
 protected:
  explicit ServerFixture(Deadlines deadlines, PeerBounds bounds = kPeerBounds,
                         std::size_t all_unsent = kAllUnsentAnswerBytes)
      : deadlines_(deadlines), bounds_(bounds), all_unsent_(all_unsent) {
    std::signal(SIGPIPE, SIG_IGN);
    connections.listen(io, [this] { return Result<std::filesystem::path>(socket); });
    runner = std::thread([this] { io.run(); });
  }
  ~ServerFixture() override {
    work.reset();
    io.stop();
    runner.join();
  }

  // A client connection once the server listens.
  int connect() {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (auto fd = platform::connect_unix(socket)) return fd.value();
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the server never listened";
    return -1;
  }

  std::vector<Event> wait_events(std::size_t count) {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, 30s, [&] { return events.size() >= count; });
    return events;
  }

  // The number of events once no more come for a while (or once there are `enough`).
  std::size_t settled_events(std::size_t enough) {
    std::unique_lock lock(mutex);
    for (std::size_t seen = events.size(); seen < enough; seen = events.size()) {
      if (!arrived.wait_for(lock, 500ms, [&] { return events.size() > seen; })) break;
    }
    return events.size();
  }

  // Before the connections, which hand their listener's closing to it when they go.
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  pellory::testing::TempFolder temp;
  std::filesystem::path socket = temp / "agent.sock";
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Event> events;
  Deadlines deadlines_;
  PeerBounds bounds_;
  std::size_t all_unsent_;
  // The page's answer to each line, when the test gives one: sent as soon as the line arrives.
  std::function<std::optional<std::string>(const json& line_event)> page;
  Connections connections{[this](std::string_view name, json payload) {
                            if (page && name == kLineEvent) {
                              if (auto answer = page(payload)) {
                                connections.reply(payload["connection"], std::move(*answer));
                              }
                            }
                            {
                              std::lock_guard lock(mutex);
                              events.push_back({std::string(name), std::move(payload)});
                            }
                            arrived.notify_all();
                          },
                          deadlines_, bounds_, all_unsent_};
  std::thread runner;
};

class ServerTest : public ServerFixture {
 protected:
  ServerTest() : ServerFixture(kDeadlines) {}
};

// Whether the server has closed its end of the connection (an end or a reset).
bool closed_by_server(int fd) {
  pollfd ended{fd, POLLIN, 0};
  if (poll(&ended, 1, 30000) != 1) return false;
  char byte = 0;
  return read(fd, &byte, 1) <= 0;
}

// Whether the server told the peer that it is full, and closed it.
bool turned_away(int fd) {
  return testing::LineReader(fd).next() == busy_line() && closed_by_server(fd);
}

// The events from `from` on, each as its name and payload, in no order.
std::set<std::string> described(const std::vector<Event>& events, std::size_t from) {
  std::set<std::string> texts;
  for (std::size_t i = from; i < events.size(); ++i)
    texts.insert(events[i].name + " " + events[i].payload.dump());
  return texts;
}

// The reply the peer reads after `connections.reply`.
std::optional<std::string> answered(Connections& connections, std::uint64_t id, int fd,
                                    const std::string& line) {
  connections.reply(id, line);
  return testing::LineReader(fd).next();
}

TEST_F(ServerTest, PassesNonBlankLinesOfEachConnectionAsTheyArrived) {
  const int first = connect();
  const int second = connect();
  ASSERT_TRUE(testing::write_text(first, "  {\"a\":1}  \r\n \t \n\n{\"b\":"));
  ASSERT_TRUE(testing::write_text(first, "2}\n"));
  wait_events(2);
  ASSERT_TRUE(testing::write_text(second, "{\"c\":3}\n"));
  const auto all = wait_events(3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].name, kLineEvent);
  EXPECT_EQ(all[0].payload, (json{{"connection", 0}, {"line", "  {\"a\":1}  "}}));
  EXPECT_EQ(all[1].payload, (json{{"connection", 0}, {"line", "{\"b\":2}"}}));
  EXPECT_EQ(all[2].payload, (json{{"connection", 1}, {"line", "{\"c\":3}"}}));
  EXPECT_EQ(all[0].payload.dump(), R"({"connection":0,"line":"  {\"a\":1}  "})");
  close(first);
  close(second);
}

TEST_F(ServerTest, RepliesGoToTheirOwnConnectionInCallOrder) {
  const int first = connect();
  const int second = connect();
  testing::write_text(first, "hello\n");
  testing::write_text(second, "hello\n");
  wait_events(2);
  connections.reply(1, "one");
  connections.reply(0, "zero");
  connections.reply(1, "two");
  connections.reply(42, "nobody");  // no such connection: dropped
  testing::LineReader from_first(first);
  testing::LineReader from_second(second);
  EXPECT_EQ(from_first.next(), "zero");
  EXPECT_EQ(from_second.next(), "one");
  EXPECT_EQ(from_second.next(), "two");
  EXPECT_EQ(from_first.next(100ms), std::nullopt);
  close(first);
  close(second);
}

TEST_F(ServerTest, ABadConnectionEndsAloneAndIdsAreNeverReused) {
  const int bad = connect();
  const int good = connect();
  testing::write_text(good, "before\n");
  wait_events(1);
  // Invalid UTF-8 ends the connection that sent it.
  testing::write_text(bad, "\xff\xfe\n");
  auto seen = wait_events(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].name, kClosedEvent);
  EXPECT_EQ(seen[1].payload, (json{{"connection", 0}}));
  connections.reply(0, "too late");  // ignored
  testing::write_text(good, "after\n");
  seen = wait_events(3);
  EXPECT_EQ(seen[2].payload, (json{{"connection", 1}, {"line", "after"}}));
  close(good);
  seen = wait_events(4);
  EXPECT_EQ(seen[3].payload, (json{{"connection", 1}}));
  const int third = connect();
  testing::write_text(third, "x\n");
  seen = wait_events(5);
  EXPECT_EQ(seen[4].payload["connection"], 2);
  close(third);
  close(bad);
}

TEST_F(ServerTest, AConnectionThatSendsALineOverTheBoundIsClosed) {
  const int peer = connect();
  std::thread writer([peer] { testing::write_text(peer, std::string(kMaxLineBytes + 1, 'x')); });
  const auto seen = wait_events(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, kClosedEvent);
  shutdown(peer, SHUT_RDWR);
  writer.join();
  close(peer);
}

TEST_F(ServerTest, PeersBeyondTheBoundAreToldTheServerIsFullUntilOneLeaves) {
  std::vector<int> served;
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    served.push_back(connect());
    testing::write_text(served.back(), "hello\n");
  }
  ASSERT_EQ(wait_events(kMaxConnections).size(), kMaxConnections);

  const int extra = connect();
  testing::write_text(extra, "unheard\n");
  // Told why, then closed (an end or a reset, since its line was never read).
  EXPECT_TRUE(turned_away(extra));
  close(extra);

  close(served.front());
  const auto left = wait_events(kMaxConnections + 1);
  ASSERT_EQ(left.size(), kMaxConnections + 1);
  EXPECT_EQ(left.back().name, kClosedEvent);
  const int next = connect();
  testing::write_text(next, "heard\n");
  const auto seen = wait_events(kMaxConnections + 2);
  ASSERT_EQ(seen.size(), kMaxConnections + 2);
  EXPECT_EQ(seen.back().payload["line"], "heard");
  close(next);
  for (std::size_t i = 1; i < served.size(); ++i)
    close(served[i]);
}

// Peers that connect and say nothing never lock a relay out: when the server is full, the oldest
// of them gives way to a new one, and one that has spoken is never chosen.
TEST_F(ServerTest, ANewClientIsAnsweredBesideAFullServerOfSilentPeers) {
  std::vector<int> silent;
  for (std::size_t i = 0; i < kMaxConnections; ++i)
    silent.push_back(connect());

  const int first = connect();  // ids 0 to 63 are the silent peers': this one is 64
  ASSERT_TRUE(testing::write_text(first, "{\"id\":1}\n"));
  // The oldest silent peer goes; the new client's line arrives (in either order).
  EXPECT_EQ(described(wait_events(2), 0),
            (std::set<std::string>{R"(agent-closed {"connection":0})",
                                   R"(agent-line {"connection":64,"line":"{\"id\":1}"})"}));
  EXPECT_EQ(answered(connections, 64, first, "answer"), "answer");
  EXPECT_TRUE(closed_by_server(silent[0]));

  // A silent peer that speaks at last is a relay's: the next one gives way instead.
  ASSERT_TRUE(testing::write_text(silent[1], "late\n"));
  wait_events(3);
  const int second = connect();
  ASSERT_TRUE(testing::write_text(second, "{\"id\":2}\n"));
  EXPECT_EQ(described(wait_events(5), 3),
            (std::set<std::string>{R"(agent-closed {"connection":2})",
                                   R"(agent-line {"connection":65,"line":"{\"id\":2}"})"}));
  EXPECT_EQ(answered(connections, 65, second, "answer"), "answer");
  EXPECT_EQ(answered(connections, 1, silent[1], "still here"), "still here");
  EXPECT_TRUE(closed_by_server(silent[2]));
  for (const int fd : silent)
    close(fd);
  close(first);
  close(second);
}

// A relay writes its first line as soon as it connects: a second is plenty here, and the test
// waits for the close, not for the time.
class FirstLineDeadlineTest : public ServerFixture {
 protected:
  FirstLineDeadlineTest() : ServerFixture(Deadlines{.first_line = 1s}) {}
};

TEST_F(FirstLineDeadlineTest, APeerWithoutAWholeLineInTimeIsClosedAndARelayIsKept) {
  const int relay = connect();
  ASSERT_TRUE(testing::write_text(relay, "hello\n"));
  wait_events(1);
  const int silent = connect();
  const int partial = connect();
  ASSERT_TRUE(testing::write_text(partial, "{\"never\":"));  // no line feed ever comes
  EXPECT_EQ(described(wait_events(3), 1),
            (std::set<std::string>{R"(agent-closed {"connection":1})",
                                   R"(agent-closed {"connection":2})"}));
  EXPECT_TRUE(closed_by_server(silent));
  EXPECT_TRUE(closed_by_server(partial));
  // The relay's own deadline passed before theirs: it is still served.
  EXPECT_EQ(answered(connections, 0, relay, "still here"), "still here");
  close(relay);
  close(silent);
  close(partial);
}

// Peers that speak once and then hold their connection silent never lock a relay out either.
// The quiet deadline is none here, so that the test needs no wait: what it shows is which peer
// gives way, and that one still waiting for the app's answer never does.
class QuietPeersTest : public ServerFixture {
 protected:
  explicit QuietPeersTest(Deadlines deadlines = {.quiet = 0ms}) : ServerFixture(deadlines) {}

  // A full server of peers that each sent one line (a call, unless `line` gives another); the
  // app answers those `answered` says.
  std::vector<int> fill(const std::function<bool(std::size_t)>& answered_peer,
                        const std::function<std::string(std::size_t)>& line = {}) {
    std::vector<int> peers;
    for (std::size_t i = 0; i < kMaxConnections; ++i) {
      peers.push_back(connect());
      const std::string text = line ? line(i) : "{\"id\":" + std::to_string(i) + "}";
      EXPECT_TRUE(testing::write_text(peers.back(), text + "\n"));
      wait_events(i + 1);
      if (answered_peer(i)) {
        EXPECT_TRUE(answered(connections, i, peers.back(), "answer"));
      }
    }
    return peers;
  }

  // A new peer that sends one line: whether the server took it (its line reached the page) or
  // closed it unheard.
  bool admitted(int fd, std::size_t events_before) {
    // A peer refused may find its end closed before it writes.
    if (!testing::write_text(fd, "{\"id\":\"new\"}\n")) return false;
    pollfd ended{fd, POLLIN, 0};
    for (;;) {
      {
        std::lock_guard lock(mutex);
        for (std::size_t i = events_before; i < events.size(); ++i)
          if (events[i].name == kLineEvent && events[i].payload["line"] == "{\"id\":\"new\"}")
            return true;
      }
      if (poll(&ended, 1, 20) == 1) return false;
    }
  }

  std::size_t event_count() {
    std::lock_guard lock(mutex);
    return events.size();
  }
};

TEST_F(QuietPeersTest, ANewClientGetsInPastPeersThatSpokeOnceAndWentSilent) {
  // Every peer but one was answered and has been silent since; the one whose call the app has
  // not answered yet is waiting for the app, not silent.
  constexpr std::size_t kWaiting = 5;
  auto peers = fill([](std::size_t i) { return i != kWaiting; });

  // Each new client takes the place of the peer silent longest: the first answered goes first.
  std::vector<int> clients;
  for (std::size_t i = 0; i + 1 < kMaxConnections; ++i) {
    const auto before = event_count();
    clients.push_back(connect());
    ASSERT_TRUE(admitted(clients.back(), before)) << "client " << i;
    const std::size_t gone = i < kWaiting ? i : i + 1;
    EXPECT_TRUE(closed_by_server(peers[gone])) << "peer " << gone;
  }
  // Left: the waiting peer and the clients, each waiting for its answer: the next is refused.
  const int refused = connect();
  EXPECT_FALSE(admitted(refused, event_count()));
  EXPECT_TRUE(turned_away(refused));
  EXPECT_EQ(answered(connections, kWaiting, peers[kWaiting], "late answer"), "late answer");
  for (const int fd : peers)
    close(fd);
  for (const int fd : clients)
    close(fd);
  close(refused);
}

// A line that asks for no answer holds no place: a peer whose last line was a notification (or a
// response of its own) is silent from that line on, with the deadline of an answer a minute.
TEST_F(QuietPeersTest, PeersOwedNoAnswerGiveWayWithoutTheAnswerDeadline) {
  const std::string kinds[] = {
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})",  // owed nothing
      R"({"jsonrpc":"2.0","id":3,"result":{}})",                    // owed nothing
      R"({"jsonrpc":"2.0","id":"c","method":"tools/call"})",        // a call
      "not JSON",                                                   // answered with an error
  };
  const auto owed_nothing = [](std::size_t i) { return i % 4 < 2; };
  auto peers = fill([](std::size_t) { return false; }, [&](std::size_t i) { return kinds[i % 4]; });

  std::vector<int> clients;
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    if (!owed_nothing(i)) continue;
    const auto before = event_count();
    clients.push_back(connect());
    ASSERT_TRUE(admitted(clients.back(), before)) << "past peer " << i;
    EXPECT_TRUE(closed_by_server(peers[i])) << "peer " << i;
  }
  const int refused = connect();
  EXPECT_FALSE(admitted(refused, event_count()));
  EXPECT_TRUE(turned_away(refused));
  for (const int fd : peers)
    close(fd);
  for (const int fd : clients)
    close(fd);
  close(refused);
}

// A call the app never answers keeps its peer's place only for the deadline of an answer; then
// the peer is as silent as any other.
class UnansweredPeersTest : public QuietPeersTest {
 protected:
  UnansweredPeersTest() : QuietPeersTest({.quiet = 0ms, .answer = 300ms}) {}
};

TEST_F(UnansweredPeersTest, PeersWhoseCallsWentUnansweredGiveWayOnceTheAnswerDeadlinePasses) {
  auto peers = fill([](std::size_t) { return false; });
  // Tried until the deadline has passed: each refused try is closed unheard. (The bound on the
  // tries only ends a failing test.)
  int client = -1;
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < give_up) {
    const auto before = event_count();
    client = connect();
    if (admitted(client, before)) break;
    close(client);
    client = -1;
  }
  ASSERT_NE(client, -1) << "a new client never got in";
  EXPECT_TRUE(closed_by_server(peers[0]));
  EXPECT_EQ(answered(connections, kMaxConnections, client, "answer"), "answer");
  for (const int fd : peers)
    close(fd);
  close(client);
}

// A peer that asks faster than it reads is read from only as far as its bounds allow; what it
// asks beyond them waits in its socket, and nothing of it is lost.
class PeerBoundsTest : public ServerFixture {
 protected:
  explicit PeerBoundsTest(PeerBounds bounds = {.calls_waiting = 3},
                          Deadlines deadlines = kDeadlines)
      : ServerFixture(deadlines, bounds) {}

  // `count` calls, each its own line, preceded by a notification.
  static std::string calls(std::size_t count) {
    std::string text = R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                       "\n";
    for (std::size_t i = 0; i < count; ++i)
      text += R"({"jsonrpc":"2.0","method":"tools/call","id":)" + std::to_string(i) + "}\n";
    return text;
  }
};

TEST_F(PeerBoundsTest, CallsBeyondTheBoundWaitUntilTheAppAnswers) {
  const int peer = connect();
  ASSERT_TRUE(testing::write_text(peer, calls(6)));
  // The notification waits for nothing; three calls do.
  ASSERT_EQ(wait_events(4).size(), 4u);
  EXPECT_EQ(settled_events(5), 4u);
  connections.reply(0, "answer 0");
  EXPECT_EQ(wait_events(5).back().payload["line"],
            R"({"jsonrpc":"2.0","method":"tools/call","id":3})");
  for (int i = 1; i < 6; ++i)
    connections.reply(0, "answer " + std::to_string(i));
  EXPECT_EQ(wait_events(7).size(), 7u);
  testing::LineReader answers(peer);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(answers.next(), "answer " + std::to_string(i));
  close(peer);
}

class OverdueCallsTest : public PeerBoundsTest {
 protected:
  OverdueCallsTest() : PeerBoundsTest({.calls_waiting = 2}, {.answer = 300ms}) {}
};

TEST_F(OverdueCallsTest, CallsTheAppDroppedStopHoldingThePeerBackOnceOverdue) {
  const int peer = connect();
  ASSERT_TRUE(testing::write_text(peer, calls(5)));
  EXPECT_EQ(wait_events(6).size(), 6u);
  close(peer);
}

class UnreadAnswersTest : public PeerBoundsTest {
 protected:
  UnreadAnswersTest() : PeerBoundsTest(kPeerBounds) {}
};

TEST_F(UnreadAnswersTest, APeerThatDoesNotReadIsNotReadFromUntilItReadsItsAnswers) {
  // The page answers every call at once with a large answer, as read_canvas does.
  constexpr std::size_t kAnswerBytes = 64 * 1024;
  constexpr std::size_t kCalls = 200;
  page = [](const json& event) -> std::optional<std::string> {
    const json line = json::parse(event["line"].get<std::string>());
    if (!line.contains("id")) return std::nullopt;
    return line["id"].dump() + std::string(kAnswerBytes, 'x');
  };
  const int peer = connect();
  ASSERT_TRUE(testing::write_text(peer, calls(kCalls)));
  // The socket between them holds a few answers; beyond those and the answers the server may
  // hold unread, only the calls it may have waiting reach the page.
  const std::size_t socket_holds = 8;
  const std::size_t most =
      1 + kPeerBounds.calls_waiting + kPeerBounds.unread_answer_bytes / kAnswerBytes + socket_holds;
  EXPECT_LE(settled_events(kCalls + 1), most);
  // Read at last: every call is answered, in order.
  testing::LineReader answers(peer);
  for (std::size_t i = 0; i < kCalls; ++i) {
    const auto answer = answers.next();
    ASSERT_TRUE(answer) << "answer " << i;
    EXPECT_EQ(answer->substr(0, answer->find('x')), std::to_string(i));
  }
  EXPECT_EQ(wait_events(kCalls + 1).size(), kCalls + 1);
  close(peer);
}

// Whether `holds` comes true before a generous deadline, which only ends a failing test.
bool comes_true(const std::function<bool()>& holds) {
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A call of its own line, so that answers can be told apart.
std::string call_line(int id) {
  return R"({"jsonrpc":"2.0","method":"tools/call","id":)" + std::to_string(id) + "}\n";
}

// An answer of `bytes` (its line feed not counted) that starts with its name.
std::string answer_of(const std::string& name, std::size_t bytes) {
  return name + std::string(bytes - name.size(), 'x');
}

// Peers that never read cannot together make the application hold more of their answers than
// the bound on all of them: past it, the one holding the most is ended, with a line that says why
// once it reads, and the others go on. Each of them asked no more than its own bounds let it.
class UnsentAnswersTest : public ServerFixture {
 protected:
  static constexpr std::size_t kBound = 8 * 1024 * 1024;
  // The let-go deadline only ends a failing test: the peer ended reads when the test says so.
  UnsentAnswersTest() : ServerFixture({.let_go = 60s}, kPeerBounds, kBound) {}
};

TEST_F(UnsentAnswersTest, ThePeerHoldingTheMostIsEndedWithItsReasonAndTheOthersGoOn) {
  // Each of these holds a little: together far below the bound.
  constexpr std::size_t kSmall = 256 * 1024;
  std::vector<int> others;
  for (int i = 0; i < 12; ++i) {
    others.push_back(connect());
    ASSERT_TRUE(testing::write_text(others.back(), call_line(i)));
    wait_events(others.size());
    connections.reply(others.size() - 1, answer_of("small " + std::to_string(i), kSmall));
  }
  // This one asks all the calls it may have waiting, each answered at length: twice the bound.
  const int greedy = connect();
  const std::uint64_t greedy_id = others.size();
  std::string calls;
  for (std::size_t i = 0; i < kPeerBounds.calls_waiting; ++i)
    calls += call_line(100 + static_cast<int>(i));
  ASSERT_TRUE(testing::write_text(greedy, calls));
  ASSERT_EQ(wait_events(others.size() + kPeerBounds.calls_waiting).size(),
            others.size() + kPeerBounds.calls_waiting);
  const std::size_t large = 2 * kBound / kPeerBounds.calls_waiting;
  for (std::size_t i = 0; i < kPeerBounds.calls_waiting; ++i)
    connections.reply(greedy_id, answer_of("large " + std::to_string(i), large));
  EXPECT_TRUE(comes_true([&] { return connections.unsent_answer_bytes() <= kBound; }))
      << connections.unsent_answer_bytes() << " bytes unsent";

  // A peer that reads is served as before.
  const int reader = connect();
  ASSERT_TRUE(testing::write_text(reader, call_line(7)));
  const auto before = wait_events(others.size() + kPeerBounds.calls_waiting + 1);
  EXPECT_EQ(answered(connections, before.back().payload["connection"], reader, "served"), "served");
  // So is each peer that held little, once it reads.
  for (std::size_t i = 0; i < others.size(); ++i) {
    testing::LineReader from(others[i]);
    const auto answer = from.next();
    ASSERT_TRUE(answer) << "peer " << i;
    EXPECT_EQ(*answer, answer_of("small " + std::to_string(i), kSmall));
    connections.reply(i, "more");
    EXPECT_EQ(from.next(), "more") << "peer " << i;
  }
  // The greedy peer reads at last: the answer that was being written whole, then why it ends.
  testing::LineReader from_greedy(greedy);
  EXPECT_EQ(from_greedy.next(), answer_of("large 0", large));
  EXPECT_EQ(from_greedy.next(), unread_line());
  EXPECT_TRUE(closed_by_server(greedy));
  EXPECT_TRUE(comes_true([&] { return connections.unsent_answer_bytes() == 0; }));
  for (const int fd : others)
    close(fd);
  close(greedy);
  close(reader);
}

// An answer the app gives a peer while the peer is being let go to make room for a new one
// reaches it before it is closed, as do the answers it had not read yet.
class LetGoTest : public QuietPeersTest {
 protected:
  LetGoTest() : QuietPeersTest({.quiet = 300ms, .answer = 300ms, .let_go = 60s}) {}
};

TEST_F(LetGoTest, AnswersForAPeerBeingLetGoAreWrittenBeforeItIsClosed) {
  // The first peer asks two calls and reads nothing: the first is answered at more length than
  // its socket holds, the second only once the peer is being let go.
  const int first = connect();
  ASSERT_TRUE(testing::write_text(first, call_line(1) + call_line(2)));
  wait_events(2);
  const std::string long_answer = answer_of("long", 1024 * 1024);
  connections.reply(0, long_answer);
  // The others are answered after it, so the first peer is the one silent longest.
  std::vector<int> others;
  for (std::size_t i = 1; i < kMaxConnections; ++i) {
    others.push_back(connect());
    ASSERT_TRUE(testing::write_text(others.back(), call_line(static_cast<int>(i))));
    wait_events(i + 2);
    ASSERT_EQ(answered(connections, i, others.back(), "answer"), "answer");
  }
  // A new client is refused until the first peer's second call is overdue; then it takes the
  // first peer's place. (The bound on the tries only ends a failing test.)
  int client = -1;
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < give_up) {
    const auto before = event_count();
    client = connect();
    if (admitted(client, before)) break;
    close(client);
    client = -1;
  }
  ASSERT_NE(client, -1) << "a new client never got in";
  connections.reply(0, "late answer");

  testing::LineReader from_first(first);
  EXPECT_EQ(from_first.next(), long_answer);
  EXPECT_EQ(from_first.next(), "late answer");
  EXPECT_TRUE(closed_by_server(first));
  for (const int fd : others)
    close(fd);
  close(client);
}

TEST(ServerListen, OnlyTheFirstListenStartsAndAStaleSocketFileIsReplaced) {
  pellory::testing::TempFolder temp;
  const auto socket = temp / "agent.sock";
  // A socket file left by an earlier run.
  auto stale = platform::listen_unix(socket);
  ASSERT_TRUE(stale);
  close(stale.value());
  int asked = 0;
  asio::io_context io;  // outlives the connections, which post their listener's closing to it
  Connections connections{[](std::string_view, json) {}};
  const auto path = [&] {
    ++asked;
    return Result<std::filesystem::path>(socket);
  };
  connections.listen(io, path);
  connections.listen(io, path);
  io.run_for(200ms);
  EXPECT_EQ(asked, 1);
  auto client = platform::connect_unix(socket);
  ASSERT_TRUE(client) << client.error().message;
  close(client.value());
}

}  // namespace
}  // namespace pellory::agent
