/*
 * Builds the table of command handlers and decides on which thread each one runs. commands()
 * registers them through placed(), which looks the name up in kRoutes and wraps async and blocking
 * handlers so that they are posted to their pool. Data writes go on through submit_write to the
 * DataWriter, whose jobs run on the async runtime, and are counted so that the destructor can wait
 * for them before the pools stop. Handlers keep pointers into the Dispatcher, so it must outlive
 * the table.
 */
#include "lib/dispatcher.hpp"

#include <array>
#include <asio.hpp>
#include <utility>

#include "agent/socket_path.hpp"
#include "agent_clients/clients.hpp"
#include "config/build_settings.hpp"
#include "lib/file_write.hpp"
#include "lib/service_settings.hpp"
#include "shell/args.hpp"
#include "shell/relaunch.hpp"
#include "shell/runtime.hpp"

namespace pellory {

namespace {

using nlohmann::json;
using shell::Call;
using shell::ReplyPtr;

// Commands wait mostly on files and dialogs; a few threads keep one slow task from holding
// the others back without many idle threads.
constexpr unsigned kAsyncThreads = 2;
// Copies of a data folder are rare and long; two let a copy and a read-heavy task overlap.
constexpr std::size_t kBlockingThreads = 2;

struct CommandRoute {
  std::string_view name;
  Runs runs;
};

// A command added in commands() needs a row here under the same name: without one, runs_of finds
// nothing and placed() leaves the handler on the calling thread. The kOrdered handlers stay there
// as well, since they only take their arguments and pass the write to the DataWriter.
constexpr std::array kRoutes{
    CommandRoute{"quit", Runs::kMainThread},
    CommandRoute{"restart", Runs::kMainThread},
    CommandRoute{"data_folder", Runs::kMainThread},
    CommandRoute{"choose_data_folder", Runs::kAsync},
    CommandRoute{"apply_data_folder_choice", Runs::kBlocking},
    CommandRoute{"use_default_data_folder", Runs::kMainThread},
    CommandRoute{"reveal_in_data_folder", Runs::kMainThread},
    CommandRoute{"open_in_data_folder", Runs::kMainThread},
    CommandRoute{"write_data_text", Runs::kOrdered},
    CommandRoute{"append_data_text", Runs::kOrdered},
    CommandRoute{"write_data_bytes", Runs::kOrdered},
    CommandRoute{"remove_data_path", Runs::kOrdered},
    CommandRoute{"read_app_local_file", Runs::kMainThread},
    CommandRoute{"write_app_local_file", Runs::kMainThread},
    CommandRoute{"capture_page", Runs::kAsync},
    CommandRoute{"service_settings", Runs::kMainThread},
    CommandRoute{"agent_listen", Runs::kMainThread},
    CommandRoute{"agent_reply", Runs::kMainThread},
    CommandRoute{"agent_executable", Runs::kMainThread},
    CommandRoute{"agent_clients", Runs::kMainThread},
    CommandRoute{"agent_client_connect", Runs::kMainThread},
    CommandRoute{"agent_client_disconnect", Runs::kMainThread},
};

// T needs a to_json that is found through T's own namespace, as data_folder::Status has.
template <typename T>
void answer_json(const ReplyPtr& reply, const Result<T>& result) {
  if (!result) return reply->fail(result.error().message);
  reply->ok(to_json(result.value()));
}

void answer_void(const ReplyPtr& reply, const Result<void>& result) {
  if (!result) return reply->fail(result.error().message);
  reply->ok(nullptr);
}

// Takes the string arguments `keys` or answers the argument error.
template <std::size_t N>
std::optional<std::array<std::string, N>> strings(const Call& call, const ReplyPtr& reply,
                                                  const std::array<std::string_view, N>& keys) {
  std::array<std::string, N> values;
  for (std::size_t i = 0; i < N; ++i) {
    auto value = shell::string_arg(call, keys[i]);
    // The failure is answered here, so a caller that gets nullopt just returns; replying again
    // would answer the call twice. The first bad key ends the loop, so only one error is reported
    // even when two keys are missing.
    if (!value) {
      reply->fail(value.error().message);
      return std::nullopt;
    }
    values[i] = std::move(value.value());
  }
  return values;
}

std::optional<std::string> header(const Call& call, const std::string& name) {
  const auto found = call.headers.find(name);
  if (found == call.headers.end()) return std::nullopt;
  return found->second;
}

// The AI client settings: gathers the places and this executable's path afresh for each call,
// makes the change when there is one, and answers every client's status.
void answer_clients(const Call& call, const ReplyPtr& reply, std::optional<bool> connect) {
  std::optional<agent_clients::Client> client;
  // `connect` has three states: nullopt only lists the statuses, true connects the named client
  // and false disconnects it. The "client" argument is read just for the last two, so `client` is
  // set only when *connect can be read.
  if (connect) {
    auto name = shell::string_arg(call, "client");
    if (!name) return reply->fail(name.error().message);
    client = agent_clients::client_of(name.value());
    if (!client) {
      return reply->fail(shell::ill_typed_argument_text(
          call.command, "client", R"(one of "claude-desktop", "claude-code", "codex")"));
    }
  }
  auto places = agent_clients::Places::of();
  if (!places) return reply->fail(places.error().message);
  auto executable = shell::own_executable();
  if (!executable) return reply->fail(executable.error().message);
  const std::string path = path_text(executable.value());
  if (client) {
    auto changed = agent_clients::change(*client, places.value(), path, *connect);
    if (!changed) return reply->fail(changed.error().message);
  }
  // The statuses are read after the change, so the answer shows its effect.
  reply->ok(agent_clients::to_json(agent_clients::statuses(places.value(), path)));
}

}  // namespace

std::optional<Runs> runs_of(std::string_view name) {
  for (const CommandRoute& route : kRoutes) {
    if (route.name == name) return route.runs;
  }
  return std::nullopt;
}

struct Dispatcher::Workers {
  shell::Runtime async{kAsyncThreads};
  asio::thread_pool blocking{kBlockingThreads};

  ~Workers() {
    // Blocking tasks, queued ones included, are finished while the async runtime still runs, so
    // one that posts to it in its last steps still finds it.
    blocking.join();
    async.stop();
  }
};

Dispatcher::Dispatcher(DispatcherDeps deps)
    : deps_(std::move(deps)), workers_(std::make_unique<Workers>()) {
  // Made after workers_, because the job runner posts to the async runtime in it. The runner keeps
  // `this`, so the Dispatcher must stay at its address.
  writer_ = std::make_unique<storage::DataWriter>(
      deps_.data_folder.state, [this](storage::OrderedWrites::Job job) { run_async(job); });
}

// The order matters. Writes in flight need the async threads to finish, so they are waited for
// first. The pools are then stopped by hand while writer_ and deps_, which running tasks may use,
// are still alive.
Dispatcher::~Dispatcher() {
  drain_writes();
  workers_.reset();
}

void Dispatcher::run_async(std::function<void()> task) {
  asio::post(workers_->async.io(), std::move(task));
}

void Dispatcher::run_blocking(std::function<void()> task) {
  asio::post(workers_->blocking, std::move(task));
}

// Only async and blocking handlers are wrapped. An empty optional equals neither value, so a name
// without a route comes back unwrapped, like kMainThread and kOrdered. For "capture_page" the
// route is kAsync, so the wrapper posts through run_async.
shell::Handler Dispatcher::placed(std::string_view name, shell::Handler handler) {
  const std::optional<Runs> runs = runs_of(name);
  if (runs != Runs::kAsync && runs != Runs::kBlocking) return handler;
  const auto post = runs == Runs::kAsync ? &Dispatcher::run_async : &Dispatcher::run_blocking;
  // The inner lambda copies the call and the reply, because the task may run after this wrapper
  // has returned. `app` is kept by reference and must outlive the tasks.
  return [this, post, handler = std::move(handler)](shell::Application& app, const Call& call,
                                                    ReplyPtr reply) {
    (this->*post)([handler, &app, call, reply] { handler(app, call, reply); });
  };
}

// Counts a write before it is handed over and counts it off in its answer. Each write must call
// its answer exactly once: a lost answer leaves drain_writes waiting for ever, and a second one
// counts off another write. `write` itself is called before submit_write returns, which is why the
// handlers can capture their locals by reference.
void Dispatcher::submit_write(const ReplyPtr& reply,
                              const std::function<void(storage::DataWriter::Answer)>& write) {
  {
    std::lock_guard lock(writes_mutex_);
    if (writes_closed_) return;
    ++writes_in_flight_;
  }
  write([this, reply](Result<void> result) {
    // The reply goes out before the count drops, so drain_writes returns only after the answers
    // were given.
    answer_void(reply, result);
    std::lock_guard lock(writes_mutex_);
    // Notified under the lock: the waiter can't go on, and the condition variable can't be
    // destroyed, until this thread lets the mutex go.
    if (--writes_in_flight_ == 0) writes_done_.notify_all();
  });
}

void Dispatcher::drain_writes() {
  std::unique_lock lock(writes_mutex_);
  // Closed under the mutex that guards the count, so no write can be added once the wait begins.
  // With two writes in flight the count goes 2, 1, 0 and the wait ends; with none it ends at once.
  // Calling this from a write's own reply would never return, as that write still counts.
  writes_closed_ = true;
  writes_done_.wait(lock, [this] { return writes_in_flight_ == 0; });
}

template <typename Add>
void Dispatcher::add_agent_commands(const Add& add) {
  add("agent_listen", [this](shell::Application&, const Call&, ReplyPtr reply) {
    // The io context belongs to workers_ and goes when the destructor resets them.
    deps_.agent.listen(workers_->async.io(), agent::socket_path);
    reply->ok(nullptr);
  });
  add("agent_reply", [this](shell::Application&, const Call& call, ReplyPtr reply) {
    auto connection = shell::unsigned_arg(call, "connection");
    if (!connection) return reply->fail(connection.error().message);
    auto line = shell::string_arg(call, "line");
    if (!line) return reply->fail(line.error().message);
    deps_.agent.reply(connection.value(), std::move(line.value()));
    reply->ok(nullptr);
  });
  add("agent_clients", [](shell::Application&, const Call& call, ReplyPtr reply) {
    answer_clients(call, reply, std::nullopt);
  });
  add("agent_client_connect", [](shell::Application&, const Call& call, ReplyPtr reply) {
    answer_clients(call, reply, true);
  });
  add("agent_client_disconnect", [](shell::Application&, const Call& call, ReplyPtr reply) {
    answer_clients(call, reply, false);
  });
  add("agent_executable", [](shell::Application&, const Call&, ReplyPtr reply) {
    auto executable = shell::own_executable();
    if (!executable) return reply->fail(executable.error().message);
    reply->ok(path_text(executable.value()));
  });
}

shell::NamedHandlers Dispatcher::commands() {
  // `context` refers to a member of deps_ and `folders` to what that context names, not to locals,
  // so handlers that capture them by reference can use them after this function returns.
  const data_folder::Context& context = deps_.data_folder;
  const StandardFolders& folders = context.folders;
  shell::NamedHandlers table;
  const auto add = [this, &table](std::string_view name, shell::Handler handler) {
    table.emplace_back(std::string(name), placed(name, std::move(handler)));
  };

  add("quit", [this](shell::Application&, const Call&, ReplyPtr reply) {
    deps_.quit();
    reply->ok(nullptr);
  });
  add("restart", [this](shell::Application&, const Call&, ReplyPtr) { deps_.restart(); });

  add("data_folder", [&context](shell::Application&, const Call& call, ReplyPtr reply) {
    answer_json(reply, data_folder::data_folder_status(context, call.window_label));
  });
  add("choose_data_folder", [this, &context](shell::Application&, const Call& call,
                                             ReplyPtr reply) {
    answer_json(reply, data_folder::choose_data_folder(context, deps_.picker, call.window_label));
  });
  // On the blocking pool a long copy leaves the async threads free, which the data writes need.
  add("apply_data_folder_choice",
      [this, &context](shell::Application&, const Call& call, ReplyPtr reply) {
        answer_json(reply, data_folder::apply_data_folder_choice(context, deps_.progress,
                                                                 call.window_label));
      });
  add("use_default_data_folder", [&context](shell::Application&, const Call& call, ReplyPtr reply) {
    answer_json(reply, data_folder::use_default_data_folder(context, call.window_label));
  });
  add("reveal_in_data_folder",
      [this, &context](shell::Application&, const Call& call, ReplyPtr reply) {
        auto path = strings<1>(call, reply, {"path"});
        if (!path) return;
        answer_void(reply, data_folder::reveal_in_data_folder(context.state, deps_.opener,
                                                              call.window_label, (*path)[0]));
      });
  add("open_in_data_folder",
      [this, &context](shell::Application&, const Call& call, ReplyPtr reply) {
        auto path = strings<1>(call, reply, {"path"});
        if (!path) return;
        answer_void(reply, data_folder::open_in_data_folder(context.state, deps_.opener,
                                                            call.window_label, (*path)[0]));
      });

  add("write_data_text", [this](shell::Application&, const Call& call, ReplyPtr reply) {
    auto args = strings<2>(call, reply, {"path", "text"});
    if (!args) return;
    submit_write(reply, [&](storage::DataWriter::Answer answer) {
      writer_->write_data_text(call.window_label, (*args)[0], (*args)[1], std::move(answer));
    });
  });
  add("append_data_text", [this](shell::Application&, const Call& call, ReplyPtr reply) {
    auto args = strings<2>(call, reply, {"path", "text"});
    if (!args) return;
    submit_write(reply, [&](storage::DataWriter::Answer answer) {
      writer_->append_data_text(call.window_label, (*args)[0], (*args)[1], std::move(answer));
    });
  });
  add("write_data_bytes", [this](shell::Application&, const Call& call, ReplyPtr reply) {
    std::optional<std::string> body;
    // A call that is not raw leaves the body as nullopt. The path comes from a header, since a raw
    // body has no named arguments. Neither being absent is refused here; the writer gets both as
    // optionals.
    if (call.raw) body = std::string(call.body.begin(), call.body.end());
    submit_write(reply, [&](storage::DataWriter::Answer answer) {
      writer_->write_data_bytes(call.window_label, std::move(body), header(call, "path"),
                                std::move(answer));
    });
  });
  add("remove_data_path", [this](shell::Application&, const Call& call, ReplyPtr reply) {
    auto path = strings<1>(call, reply, {"path"});
    if (!path) return;
    submit_write(reply, [&](storage::DataWriter::Answer answer) {
      writer_->remove_data_path(call.window_label, (*path)[0], std::move(answer));
    });
  });

  add("read_app_local_file", [&folders](shell::Application&, const Call& call, ReplyPtr reply) {
    auto name = strings<1>(call, reply, {"name"});
    if (!name) return;
    auto text = read_app_local_file(folders, call.window_label, (*name)[0]);
    if (!text) return reply->fail(text.error().message);
    // A missing file is answered as null and an empty one as "", so the page can tell them apart.
    reply->ok(text.value() ? json(*text.value()) : json(nullptr));
  });
  add("write_app_local_file", [&folders](shell::Application&, const Call& call, ReplyPtr reply) {
    auto args = strings<2>(call, reply, {"name", "text"});
    if (!args) return;
    answer_void(reply, write_app_local_file(folders, call.window_label, (*args)[0], (*args)[1]));
  });

  add("capture_page", [this](shell::Application& app, const Call& call, ReplyPtr reply) {
    auto url = strings<1>(call, reply, {"url"});
    if (!url) return;
    // The capture function may be unset, so it is tested before the call. When set, it takes over
    // the reply and nothing is answered here.
    if (!deps_.capture_page) return reply->fail("page capture is not available");
    deps_.capture_page(app, (*url)[0], reply);
  });
  add("service_settings", [](shell::Application&, const Call&, ReplyPtr reply) {
    reply->ok(service_settings_answer());
  });
  add_agent_commands(add);
  return table;
}

}  // namespace pellory
