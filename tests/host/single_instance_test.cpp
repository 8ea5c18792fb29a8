/*
 * Tests what keeps the program to one running instance per folder, using real locks and sockets in
 * a temporary folder. claim_instance() makes the first start primary and gives it a listening
 * socket; a later start is secondary and can pass a line to that socket with send_reopen(). A
 * LineServer on a Runtime reads such lines, and its tests press the limits on line length,
 * connections, time, descriptors and peer user. The server works beside the test's thread, so
 * tests wait on a promise or read until the connection closes.
 */
#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/line_server.hpp"
#include "platform/linux/unix_socket.hpp"
#include "shell/runtime.hpp"
#include "temp_folder.hpp"

namespace pellory::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

constexpr auto kWait = std::chrono::seconds(30);

// Leaves a socket file behind as a process that ended without cleaning up would.
void leave_stale_socket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing leaves the file in place, since a bound socket's name goes away only when unlinked. A
  // later connect finds the file but nobody listening.
  close(fd);
}

// Reads from a connected socket until the peer closes it; what the peer wrote.
std::string read_until_closed(int fd) {
  std::string text;
  char chunk[256];
  // Stops at 0, when the peer has closed, and at -1, so after an error the text read so far is
  // still returned.
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
    text.append(chunk, n);
  return text;
}

TEST(InstanceLock, IsHeldByOneHolderAtATime) {
  const TempFolder temp;
  const fs::path path = temp.path() / "pellory-instance.lock";
  auto first = InstanceLock::try_acquire(path);
  ASSERT_TRUE(first.ok() && first.value().has_value());
  // A lock held elsewhere is an ok result with an empty value, not an error. Both tries come from
  // one process, so the lock must also exclude there, which a classic fcntl record lock, owned by
  // the process, would not do.
  auto second = InstanceLock::try_acquire(path);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second.value().has_value());
  first.value().reset();
  auto third = InstanceLock::try_acquire(path);
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(third.value().has_value()) << "released with its holder";
}

TEST(ClaimInstance, TheFirstListensAndALaterOneIsSecondary) {
  const TempFolder temp;
  auto first = claim_instance(temp.path());
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_TRUE(first->primary);
  EXPECT_GE(first->listening_fd, 0);
  struct stat info {};
  ASSERT_EQ(stat(first->socket_path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // On Linux, connecting needs write permission on the socket file, so this mode keeps other
  // ordinary users out.
  EXPECT_EQ(info.st_mode & 0777, 0600);

  auto second = claim_instance(temp.path());
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->primary);
  EXPECT_EQ(second->socket_path, first->socket_path);
  close(first->listening_fd);
}

TEST(ClaimInstance, AStaleSocketLeftByACrashDoesNotBlockANewStart) {
  const TempFolder temp;
  leave_stale_socket(temp.path() / kInstanceSocketName);
  auto claim = claim_instance(temp.path());
  ASSERT_TRUE(claim.ok()) << claim.error().message;
  EXPECT_TRUE(claim->primary);
  close(claim->listening_fd);
}

TEST(ClaimInstance, RefusesToReplaceAFileThatIsNotASocket) {
  const TempFolder temp;
  std::ofstream(temp.path() / kInstanceSocketName) << "not a socket";
  EXPECT_FALSE(claim_instance(temp.path()).ok());
  // The file must still be there, so the refusal has to come before anything is removed.
  EXPECT_TRUE(fs::is_regular_file(temp.path() / kInstanceSocketName));
}

// A line server on a real runtime, recording the lines it receives.
struct Served {
  shell::Runtime runtime{1};
  std::shared_ptr<LineServer> server;
  std::mutex mutex;
  std::vector<std::string> lines;
  std::promise<void> first_line;

  Served(const fs::path& path, std::size_t max_line) : Served(path, {.max_line_bytes = max_line}) {}
  Served(const fs::path& path, LineLimits limits) {
    auto fd = listen_unix(path);
    EXPECT_TRUE(fd.ok());
    server = LineServer::start(runtime.io(), fd.value(), limits,
                               [this](std::string line, LineServer::Reply reply) {
                                 std::lock_guard lock(mutex);
                                 // Recorded before the reply goes out, so a test that has read the
                                 // echo finds the line in received().
                                 lines.push_back(line);
                                 reply("echo " + line);
                                 if (lines.size() == 1) first_line.set_value();
                               });
  }
  // The runtime is stopped before the members go. The handler uses `mutex` and `lines`, which are
  // declared after `runtime` and would otherwise be destroyed before it.
  ~Served() { runtime.stop(); }
  std::vector<std::string> received() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

TEST(SendReopen, DeliversTheReopenLineToThePrimary) {
  const TempFolder temp;
  auto claim = claim_instance(temp.path());
  ASSERT_TRUE(claim.ok() && claim->primary);
  shell::Runtime runtime(1);
  std::promise<std::string> got;
  auto server =
      LineServer::start(runtime.io(), claim->listening_fd, kInstanceLineLimits,
                        [&got](std::string line, LineServer::Reply) { got.set_value(line); });
  // Succeeds although the handler never replies, so ok does not show that the line was handled.
  // The promise shows its arrival.
  ASSERT_TRUE(send_reopen(claim->socket_path).ok());
  auto future = got.get_future();
  ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(future.get(), kReopenLine);
}

TEST(SendReopen, FailsWhenNoInstanceListens) {
  const TempFolder temp;
  leave_stale_socket(temp.path() / kInstanceSocketName);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(send_reopen(temp.path() / kInstanceSocketName).ok());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "waited first";
}

TEST(LineServer, AnswersEachLineOnItsConnection) {
  const TempFolder temp;
  Served served(temp.path() / "lines.sock", 64);
  auto fd = connect_unix(temp.path() / "lines.sock");
  ASSERT_TRUE(fd.ok());
  ASSERT_TRUE(write_all(fd.value(), "one\ntwo\n"));
  // Ends only the sending side: the server sees the end of input and closes after its answers,
  // while this side can still read them. read_until_closed() depends on that close.
  shutdown(fd.value(), SHUT_WR);
  EXPECT_EQ(read_until_closed(fd.value()), "echo one\necho two\n");
  close(fd.value());
  EXPECT_EQ(served.received(), (std::vector<std::string>{"one", "two"}));
}

TEST(LineServer, DisconnectsAPeerWhoseLineOutgrowsTheBound) {
  const TempFolder temp;
  Served served(temp.path() / "lines.sock", 16);
  auto fd = connect_unix(temp.path() / "lines.sock");
  ASSERT_TRUE(fd.ok());
  // With a bound of 16, `short` passes and the run of 100 does not. `after` was sent in the same
  // write, yet it must never reach the handler.
  ASSERT_TRUE(write_all(fd.value(), "short\n" + std::string(100, 'x') + "\nafter\n"));
  EXPECT_EQ(read_until_closed(fd.value()), "echo short\n") << "closed without reading on";
  close(fd.value());
  EXPECT_EQ(served.received(), (std::vector<std::string>{"short"}));

  auto again = connect_unix(temp.path() / "lines.sock");
  ASSERT_TRUE(again.ok()) << "the server itself keeps serving";
  ASSERT_TRUE(write_all(again.value(), "next\n"));
  shutdown(again.value(), SHUT_WR);
  EXPECT_EQ(read_until_closed(again.value()), "echo next\n");
  close(again.value());
}

TEST(LineServer, IdlePeersAreCappedAndTimedOutWhileNewPeersAreServed) {
  const TempFolder temp;
  const fs::path path = temp.path() / "lines.sock";
  Served served(path, {.max_line_bytes = 64,
                       .max_connections = 4,
                       .line_deadline = std::chrono::milliseconds(300)});
  // Connects as a second start does: a full queue is tried again shortly.
  const auto connect_soon = [&path] {
    auto fd = connect_unix(path);
    // Up to 200 further tries 5 ms apart last about a second, longer than the 300 ms after which
    // idle connections are dropped.
    for (int tries = 0; !fd && tries < 200; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      fd = connect_unix(path);
    }
    return fd;
  };
  std::vector<int> idle;
  // Twenty idle peers are five times the cap of four, so the fresh peer behind them can be served
  // only once some have been dropped.
  for (int i = 0; i < 20; ++i) {
    auto fd = connect_soon();
    ASSERT_TRUE(fd.ok()) << fd.error().message;
    idle.push_back(fd.value());
  }
  auto fresh = connect_soon();
  ASSERT_TRUE(fresh.ok());
  ASSERT_TRUE(write_all(fresh.value(), "hello\n"));
  shutdown(fresh.value(), SHUT_WR);
  EXPECT_EQ(read_until_closed(fresh.value()), "echo hello\n") << "served beside idle peers";
  close(fresh.value());
  // Every idle peer is dropped: the older ones to make room, the rest at their deadline.
  for (const int fd : idle) {
    // Empty because these peers sent no line and so get no answer. The read waits for the close,
    // so a peer that was never dropped would hang the test.
    EXPECT_EQ(read_until_closed(fd), "");
    close(fd);
  }
}

// Connecting to a listener whose queue is full fails at once instead of waiting for it.
TEST(ConnectUnix, NeverBlocksOnAListenerThatDoesNotAccept) {
  const TempFolder temp;
  auto listening = listen_unix(temp.path() / "busy.sock");
  ASSERT_TRUE(listening.ok());
  std::vector<int> queued;
  bool refused = false;
  // Nothing here accepts, so each success fills a place in the queue. The 256 tries have to
  // outnumber those places for a refusal to come.
  for (int i = 0; i < 256 && !refused; ++i) {
    auto fd = connect_unix(temp.path() / "busy.sock");
    if (fd) queued.push_back(fd.value());
    refused = !fd.ok();
  }
  EXPECT_TRUE(refused) << "the queue filled and the next connect returned";
  for (const int fd : queued)
    close(fd);
  close(listening.value());
}

// Out of descriptors, the server neither spins nor gives up: it pauses and accepts later.
TEST(LineServer, AcceptFailuresBackOffAndRecover) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' runtime works with descriptors of its own, which this test uses up.
  GTEST_SKIP() << "not run under the sanitizers";
#endif
  const TempFolder temp;
  const fs::path path = temp.path() / "lines.sock";
  Served served(path, 64);
  // One whole round trip first: the server is running and has let go of that connection, so
  // that no late accept of it takes the descriptor kept free below.
  auto peer = connect_unix(path);
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(write_all(peer.value(), "first\n"));
  shutdown(peer.value(), SHUT_WR);
  ASSERT_EQ(read_until_closed(peer.value()), "echo first\n");
  close(peer.value());
  // Take every descriptor but one, which the next peer takes: the server cannot accept it.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit original = limit;
  // Lowering the limit keeps the number of descriptors to use up small. Only the soft limit
  // changes, so the original can be restored without privileges.
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  std::vector<int> taken;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
    taken.push_back(fd);
  ASSERT_FALSE(taken.empty());
  close(taken.back());
  taken.pop_back();
  // The kernel completes a connect once it is queued, without waiting for an accept. So this
  // succeeds with the last free descriptor and leaves none for the server's accept.
  auto waiting = connect_unix(path);
  ASSERT_TRUE(waiting.ok()) << waiting.error().message;

  rusage before{};
  // RUSAGE_SELF adds up all threads of the process, so the server's work counts while this thread
  // sleeps.
  getrusage(RUSAGE_SELF, &before);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // User and system time together, in microseconds. The bound of 100,000 is a fifth of the 500 ms
  // slept.
  const auto cpu_us = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1'000'000LL + r.ru_utime.tv_usec +
           r.ru_stime.tv_usec;
  };
  // A spinning accept loop burns the whole half second; a pausing one next to nothing.
  EXPECT_LT(cpu_us(after) - cpu_us(before), 100'000) << "the accept loop spins";

  for (const int fd : taken)
    close(fd);
  setrlimit(RLIMIT_NOFILE, &original);
  // Still the connection made during the shortage: it stayed queued and is served without
  // connecting again.
  ASSERT_TRUE(write_all(waiting.value(), "late\n"));
  shutdown(waiting.value(), SHUT_WR);
  EXPECT_EQ(read_until_closed(waiting.value()), "echo late\n");
  close(waiting.value());
}

// Another user can reach the socket only if its mode is widened; even then it is not served.
TEST(LineServer, IgnoresPeersOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  const TempFolder temp;
  // Another user needs search permission on the folder and write permission on the socket. Without
  // both modes the child would fail to connect and exit with 3, and the server's own check would
  // not be reached.
  chmod(temp.path().c_str(), 0755);
  const fs::path path = temp.path() / "lines.sock";
  Served served(path, 64);
  chmod(path.c_str(), 0666);
  const pid_t child = fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // The group changes first, because after giving up root the process may no longer change it.
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
    write_all(fd, "from nobody\n");
    // _exit() skips the exit handlers and destructors that the child copied from the test process.
    // Its code tells the parent what happened: 0 for a close without an answer, 2 for a failed
    // user change, 3 for a failed connect, 4 for an answer.
    _exit(read_until_closed(fd).empty() ? 0 : 4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(served.received().empty());
}

}  // namespace
}  // namespace pellory::platform
