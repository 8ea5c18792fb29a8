#include "agent/relay.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/framing.hpp"
#include "agent/messages.hpp"
#include "agent/socket_path.hpp"
#include "lib/file_write.hpp"
#include "platform/linux/file_calls.hpp"
#include "platform/linux/own_process.hpp"
#include "platform/linux/spawn.hpp"
#include "platform/linux/unix_socket.hpp"

namespace pellory::agent {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kErrorPrefix = "pellory: ";
// Bytes read at a time: the answer of a large canvas runs to hundreds of kilobytes, and larger
// reads take it in fewer wake-ups.
constexpr std::size_t kRelayReadBytes = 64 * 1024;

// What one read from a descriptor gave.
enum class Read { kData, kEnd };

// Reads what is there into `lines`; the end of the stream and read errors both end it.
Read read_into(int fd, LineSplitter& lines, bool is_socket) {
  std::array<char, kRelayReadBytes> block;
  const auto got = is_socket ? platform::receive_some(fd, block.data(), block.size())
                             : platform::read_some(fd, block.data(), block.size());
  if (got && got.value > 0) {
    lines.feed(std::string_view(block.data(), got.value));
    return Read::kData;
  }
  if (!got && (got.error == EAGAIN || got.error == EWOULDBLOCK)) return Read::kData;
  return Read::kEnd;
}

// An open connection to the application's socket.
struct AppLink {
  int fd;
  LineSplitter lines;

  explicit AppLink(int socket) : fd(socket) {}
  ~AppLink() { platform::close_fd(fd); }
  AppLink(const AppLink&) = delete;
  AppLink& operator=(const AppLink&) = delete;

  bool send(std::string_view line) const {
    return platform::write_all(fd, std::string(line) + "\n");
  }

  // Takes what the application wrote and nobody read yet, without waiting: after a failed
  // write, what it said before it closed its end.
  void read_left() {
    std::array<char, kRelayReadBytes> block;
    for (;;) {
      const auto got = platform::receive_waiting(fd, block.data(), block.size());
      if (!got || got.value == 0) return;
      lines.feed(std::string_view(block.data(), got.value));
    }
  }

  // The reason the application gave for ending the link, when the lines left hold one.
  std::optional<LinkEnd> ended_by() {
    read_left();
    std::optional<LinkEnd> found;
    while (auto item = lines.next()) {
      if (!found) found = link_end_of(item->text);
    }
    return found;
  }

  // A link on a connected socket; when a hello is given it goes first, and a failed write
  // means there is no link.
  static std::unique_ptr<AppLink> open(int socket, const std::optional<std::string>& hello) {
    auto link = std::make_unique<AppLink>(socket);
    if (hello && !link->send(*hello)) return nullptr;
    return link;
  }
};

// Standard output failed: the relay ends with this text on standard error.
struct OutputFailed {
  std::string text;
};

class Relay {
 public:
  Relay(int input, int output, const Offer& offer, const RelaySetup& setup)
      : input_(input), output_(output), offer_(offer), setup_(setup) {}

  // Runs to the end of input; throws OutputFailed when output cannot be written.
  void run() {
    for (;;) {
      if (auto item = input_lines_.next()) {
        if (!on_input(*item)) return;
        continue;
      }
      if (link_) {
        if (auto item = link_->lines.next()) {
          on_link(std::move(*item));
          continue;
        }
      }
      if (input_ended_) {
        // The last line may lack its line feed.
        input_lines_.feed("\n");
        if (auto item = input_lines_.next(); item && !item->text.empty()) on_input(*item);
        return;
      }
      wait_for_bytes();
    }
  }

 private:
  void wait_for_bytes() {
    const int fds[2] = {input_, link_ ? link_->fd : -1};
    const auto ready = platform::wait_readable(std::span(fds, link_ ? 2 : 1));
    if (!ready) return;  // interrupted: wait again
    if ((*ready)[0] && read_into(input_, input_lines_, false) == Read::kEnd) input_ended_ = true;
    if (link_ && (*ready)[1] &&
        (read_into(link_->fd, link_->lines, true) == Read::kEnd || link_->lines.skipping())) {
      drop_link();
    }
  }

  // One line from the client; false when input must end here.
  bool on_input(const LineSplitter::Item& item) {
    if (item.kind == LineSplitter::Kind::kTooLong) {
      write_out(failure(nullptr, kInvalidRequest, kTooLongText));
      return true;
    }
    const std::string& line = item.text;
    if (!is_utf8(line)) return false;
    if (is_blank(line)) return true;
    const std::optional<json> parsed = parse_line(line);
    // A line that does not parse counts as null until it is answered.
    const json message = parsed.value_or(nullptr);
    const auto method = method_of(message);
    const bool is_hello = method == "initialize";
    const auto request_id = method ? id_of(message) : std::nullopt;
    if (!link_) try_link(is_hello ? std::nullopt : hello_line_);
    if (is_hello) hello_line_ = replayable(message);
    if (link_) {
      if (link_->send(line)) {
        if (request_id) pending_.push_back(waiting_for(*request_id, *method, message));
        return true;
      }
      lose_link();
    }
    answer_locally(line, parsed);
    return true;
  }

  void on_link(LineSplitter::Item item) {
    if (item.kind == LineSplitter::Kind::kTooLong || !is_utf8(item.text)) return drop_link();
    // The application is full, or ends the link for answers left unread: the link ends next, and
    // the calls on it hear why.
    if (const auto end = link_end_of(item.text)) {
      ended_by_ = end;
      return;
    }
    if (const auto id = answer_id_of(item.text)) {
      if (*id == kHelloId) return;  // the answer to a replayed hello is not the client's
      std::erase_if(pending_, [&](const Pending& request) { return request.id == *id; });
    }
    write_out(std::move(item.text));
  }

  void try_link(const std::optional<std::string>& hello) {
    auto socket = setup_.connect();
    if (socket) link_ = AppLink::open(socket.value(), hello);
  }

  // A write to the application failed, most likely because it closed its end: what it wrote
  // before that is passed on (its answers, or the line that turned the link away) before the
  // link is dropped.
  void lose_link() {
    link_->read_left();
    while (link_) {
      auto item = link_->lines.next();
      if (!item) break;
      on_link(std::move(*item));
    }
    if (link_) drop_link();
  }

  // The application went away: every request it had not answered hears so, and why. When it
  // said why it ended the link (it is full, or the answers went unread), the requests the relay
  // answers itself are answered so, as if it were not running, and the calls hear that reason.
  void drop_link() {
    link_.reset();
    const std::optional<LinkEnd> end = std::exchange(ended_by_, std::nullopt);
    std::vector<Pending> waiting;
    waiting.swap(pending_);
    for (const Pending& request : waiting) {
      if (!end) {
        write_out(failure(request.id, kInternalError, kClosedText));
      } else if (request.local) {
        answer_locally({}, request.local);
      } else if (request.method == "tools/call") {
        write_out(tool_refusal(request.id, end->text));
      } else {
        write_out(failure(request.id, end->code, end->text));
      }
    }
  }

  // A request on its way to the application: its id, its method, and the request itself when
  // the relay can answer it too.
  struct Pending {
    json id;
    std::string method;
    std::optional<json> local;
  };

  static Pending waiting_for(const json& id, const std::string& method, const json& message) {
    const bool local = method == "initialize" || method == "ping" || method == "tools/list";
    return Pending{id, method, local ? std::optional<json>(message) : std::nullopt};
  }

  static std::string replayable(json hello) {
    hello["id"] = kHelloId;
    return hello.dump();
  }

  void answer_locally(const std::string& line, const std::optional<json>& parsed) {
    if (!parsed) return write_out(failure(nullptr, kParseError, kNotJsonText));
    const json& message = *parsed;
    if (!message.is_object()) return write_out(failure(nullptr, kInvalidRequest, kNotRequestText));
    const auto method = method_of(message);
    const auto id = id_of(message);
    if (!method || !id) return;  // notifications, responses and bad ids are not answered
    if (*method == "ping") return write_out(success(*id, json::object()));
    if (*method == "initialize") {
      const json params = message.value("params", json::object());
      const json requested = params.is_object() ? params.value("protocolVersion", json()) : json();
      return write_out(success(*id, offer_.initialize_result(requested)));
    }
    if (*method == "tools/list") return write_out(success(*id, json{{"tools", offer_.tools}}));
    if (*method == "tools/call") return start_and_call(line, *id);
    write_out(failure(*id, kMethodNotFound, std::string(kNoMethodPrefix) + *method));
  }

  // A tool was called while the application is not running: start it, wait for its socket,
  // and hand the call over.
  void start_and_call(const std::string& line, const json& id) {
    std::this_thread::sleep_for(setup_.retry_every);
    auto socket = setup_.connect();
    if (!socket) {
      if (!setup_.start_application()) return write_out(tool_refusal(id, kNotStartedText));
      const auto deadline = Clock::now() + setup_.start_deadline;
      for (;;) {
        std::this_thread::sleep_for(setup_.retry_every);
        socket = setup_.connect();
        if (socket) break;
        if (Clock::now() >= deadline) return write_out(tool_refusal(id, kNotStartedText));
      }
    }
    link_ = std::make_unique<AppLink>(socket.value());
    const bool hello_sent = !hello_line_ || link_->send(*hello_line_);
    if (hello_sent && link_->send(line)) {
      pending_.push_back(Pending{id, "tools/call", std::nullopt});
      return;
    }
    // Nothing reached the application, so nothing it wrote is an answer to pass on.
    const std::optional<LinkEnd> end = link_->ended_by();
    link_.reset();
    write_out(tool_refusal(id, end ? end->text : hello_sent ? kClosedText : kNotStartedText));
  }

  void write_out(std::string line) {
    line.push_back('\n');
    if (const int error = platform::write_fully(output_, line); error != 0) {
      throw OutputFailed{system_text(error)};
    }
  }

  int input_;
  int output_;
  const Offer& offer_;
  const RelaySetup& setup_;
  LineSplitter input_lines_;
  bool input_ended_ = false;
  std::unique_ptr<AppLink> link_;
  std::optional<std::string> hello_line_;
  std::vector<Pending> pending_;
  std::optional<LinkEnd> ended_by_;  // the link's last line said why the application ends it
};

// The application is started from this very executable, with no arguments, streams on
// /dev/null and a session of its own, so that it outlives the client that started the relay.
bool start_this_application() {
  auto executable = platform::own_executable();
  if (!executable) return false;
  const std::vector<std::string> arguments{executable.value().string()};
  return platform::spawn(executable.value(), arguments,
                         {.quiet_streams = true, .own_session = true})
      .ok();
}

Result<int> connect_to_application() {
  auto path = socket_path();
  if (!path) return path.error();
  return platform::connect_unix(path.value());
}

}  // namespace

int run_relay(int input, int output, const Offer& offer, const RelaySetup& setup) {
  try {
    Relay(input, output, offer, setup).run();
    return kRelayEnded;
  } catch (const OutputFailed& failed) {
    std::fprintf(stderr, "%.*s%s\n", static_cast<int>(kErrorPrefix.size()), kErrorPrefix.data(),
                 failed.text.c_str());
    return kRelayFailed;
  }
}

int relay() {
  // A client that closes our output must end the relay with a status, not a signal.
  platform::ignore_broken_pipes();
  // The started application must not be waited for: nobody reaps it here.
  platform::leave_children_unwaited();
  const Offer offer = Offer::load();
  const RelaySetup setup{.connect = connect_to_application,
                         .start_application = start_this_application};
  return run_relay(platform::kStandardInput, platform::kStandardOutput, offer, setup);
}

}  // namespace pellory::agent
