#include "program/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "assets/embedded_assets.hpp"
#include "capture/page_capture.hpp"
#include "lib/file_write.hpp"
#include "lib/sized_thread.hpp"
#include "lib/window_ground.hpp"
#include "measuring/document_measuring.hpp"
#include "measuring/measuring_memory.hpp"
#include "measuring/reader_documents.hpp"
#include "platform/linux/folders.hpp"
#include "platform/linux/machine_memory.hpp"
#include "platform/linux/own_process.hpp"
#include "platform/linux/runtime_dir.hpp"
#include "platform/linux/single_instance.hpp"
#include "program/app_context.hpp"
#include "program/article_reader.hpp"
#include "program/dispatcher.hpp"
#include "program/setup.hpp"
#include "program/shell_config.hpp"
#include "program/update_commands.hpp"
#include "program/update_source.hpp"
#include "program/updates.hpp"
#include "shell/native_plugins.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/updater.hpp"
#include "shell/relaunch.hpp"
#include "shell/shell.hpp"
#include "shell/test_control.hpp"
#include "shell/work_pools.hpp"

namespace pellory {

namespace {

constexpr int kExitHandedOver = 0;
// Another instance holds the data folder and could not be asked to come forward.
constexpr int kExitFolderInUse = 1;
constexpr int kExitStartupFailed = 101;
// The context is built on a thread of its own with a fixed, generous stack (not the
// platform's default), so its size does not depend on where the program runs.
constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "context-create";

namespace fs = std::filesystem;

// The socket a later start reaches this instance through, written into the data folder's lock.
std::string own_instance_socket() {
  auto runtime = platform::private_runtime_dir();
  if (!runtime) return {};
  return (runtime.value() / platform::kInstanceSocketName).native();
}

[[noreturn]] void fail_startup(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::exit(kExitStartupFailed);
}

constexpr int kExitNormal = 0;
constexpr std::string_view kProgressEvent = "data-folder-progress";
// The main window hears of a document whose process ended under its reader, and why.
constexpr std::string_view kDocumentEndedEvent = "reader-document-ended";
// How long ending the application waits for the writes the page has handed over. Writes take
// milliseconds; a file system that hangs longer than this must not keep the process alive.
constexpr std::chrono::seconds kEndWriteWait{30};

// The agent channel's events go to the window `main`, in the order they were sent.
agent::Connections::Emit agent_events_to_main(shell::Application*& app) {
  return [&app](std::string_view event, nlohmann::json payload) {
    shell::Application* target = app;
    if (!target) return;
    target->dispatch([target, event = std::string(event), payload = std::move(payload)] {
      target->deliver(config::kMainWindow.label, shell::EventMessage{event, payload, ""});
    });
  };
}

// The updater component: the service and key the build names, installing over this program.
update::Component updater_component() {
  return update::Component{
      .check = []() -> Result<std::optional<update::Offer>> {
        const auto source = update_source();
        if (!source) return fail("this build names no update service");
        const shell::plugins::UpdaterSettings settings{
            .endpoint = source->endpoint,
            .public_key = source->public_key,
            .current_version = std::string(config::kVersion)};
        auto offered = shell::plugins::check_for_update(settings);
        if (!offered) return failure(offered);
        if (!offered.value()) return std::optional<update::Offer>{};
        const shell::plugins::UpdateOffer offer = *offered.value();
        return std::optional<update::Offer>{update::Offer{offer.version, [settings, offer] {
                                                            return shell::plugins::download_update(
                                                                settings, offer);
                                                          }}};
      },
      .install = [](std::string_view package) -> Result<void> {
        auto executable = platform::own_executable();
        if (!executable) return failure(executable);
        return shell::plugins::install_update(package, executable.value());
      },
  };
}

// "update-changed" goes to the window `main` only.
std::function<void(const update::State&)> update_events_to_main(shell::Application*& app) {
  return [&app](const update::State& state) {
    shell::Application* target = app;
    if (!target) return;
    nlohmann::json payload = nlohmann::json::parse(update::to_json(state).dump());
    target->dispatch([target, payload = std::move(payload)] {
      target->deliver(config::kMainWindow.label,
                      shell::EventMessage{std::string(update::kChangedEvent), payload, ""});
    });
  };
}

// The managed state reached from commands and tasks, in the order of registration: the agent
// channel's `Connections`, `DataFolder`, then `Updates`.
struct ManagedState {
  explicit ManagedState(shell::Application*& app)
      : connections(agent_events_to_main(app)),
        updates(updater_component(), update_events_to_main(app), std::cerr) {}
  agent::Connections connections;
  data_folder::DataFolder data_folder;
  update::Updates updates;
};

// Copy progress goes to the window `main` as the host event "data-folder-progress".
class ProgressToMain final : public data_folder::ProgressEvents {
 public:
  explicit ProgressToMain(shell::Application*& app) : app_(app) {}
  void send(const data_folder::Progress& progress) override {
    shell::Application* app = app_;
    if (!app) return;
    nlohmann::json payload(data_folder::to_json(progress));
    app->dispatch([app, payload = std::move(payload)] {
      app->deliver(config::kMainWindow.label,
                   shell::EventMessage{std::string(kProgressEvent), payload, ""});
    });
  }

 private:
  shell::Application*& app_;
};

// Everything the program registers with the shell. Built once and never destroyed: the process
// ends from inside the event loop while tasks may still hold references to it.
struct Program {
  shell::Application* app = nullptr;
  linux_folders::LinuxStandardFolders folders{std::string(config::identifier())};
  ManagedState state{app};
  shell::WorkPools pools;
  shell::plugins::ReadScope file_system_scope;
  shell::plugins::ReadScope asset_scope;
  data_folder::Context data_folder{state.data_folder, folders,
                                   data_folder::Grants{file_system_scope, asset_scope}};
  shell::NativePlugins native;
  ProgressToMain progress{app};
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<capture::CaptureViews> capture_views;
  capture::HeldArticles held_articles;
  std::unique_ptr<capture::PageCapture> capture;
  std::unique_ptr<measuring::MeasureViews> measure_views;
  std::unique_ptr<measuring::DocumentMeasuring> measuring;
  std::unique_ptr<measuring::ReadingViews> reading_views;
  std::unique_ptr<measuring::ReaderDocuments> reader_documents;
  std::unique_ptr<update::UpdateTask> update_task;
  shell::plugins::ReadsAhead reads_ahead;
};

Program& program() {
  static Program* const instance = new Program;  // never destroyed, see Program
  return *instance;
}

// Waits for the queued writes off the main thread (the window keeps drawing meanwhile), then
// runs `then` on the main thread.
void after_writes(Program& p, std::function<void()> then) {
  std::thread([&p, then = std::move(then)] {
    if (!p.dispatcher->wait_for_writes(kEndWriteWait)) {
      std::fprintf(stderr, "ending with data-folder writes still running\n");
    }
    p.app->dispatch(then);
  }).detach();
}

// Ends this instance so that the new one owns the data folder alone: no more writes are taken
// and the queued ones land, the single-instance lock and socket go, and only then the new
// instance starts. The page's call is never answered.
void restart(Program& p) {
  after_writes(p, [&p] {
    p.state.data_folder.let_go();
    p.app->release_instance();
    auto executable = platform::own_executable();
    auto arguments = platform::own_arguments();
    if (executable && arguments) {
      if (auto started = shell::start_process(executable.value(), arguments.value()); !started) {
        std::fprintf(stderr, "restart: %s\n", started.error().message.c_str());
      }
    }
    p.app->exit(kExitNormal);
  });
}

// Another running instance holds the data folder: this one writes nothing. It hands a re-open
// to that instance through its single-instance socket (which may lie in another runtime
// folder), or, when that cannot be reached, says which process holds the folder.
void report_folder_taken(const data_folder::TakenFolder& taken, int& status) {
  const data_folder::Holder& holder = taken.holder;
  if (!holder.socket.empty() && fs::path(holder.socket).is_absolute() &&
      platform::send_reopen(holder.socket)) {
    status = kExitHandedOver;
    return;
  }
  std::fprintf(stderr, "%s\n", data_folder::in_use_text(taken.folder, holder).c_str());
  std::fflush(stderr);
  status = kExitFolderInUse;
}

// Ends as closing the windows would: the main page saves what it still holds, and the writes
// it hands over land while the loop ends (see handle_run_event).
void quit(Program& p) {
  p.app->end();
}

// The shell plug-ins, in this order: file system, HTTP, opener, dialog; the updater's part is
// the update state's component (updater_component). Each comes with its default settings; the
// program passes no options.
void register_plugins(shell::Builder& builder, Program& p) {
  p.native = shell::install_native_plugins(builder, p.asset_scope, [&p] { return p.app; });
  builder.commands().add_plugin_commands(shell::plugins::plugin_commands(shell::plugins::PluginDeps{
      .file_system = p.file_system_scope,
      .opener = *p.native.opener,
      .run_file_read = p.pools.runner(shell::WorkKind::kFileReads),
      .run_network = p.pools.runner(shell::WorkKind::kNetwork),
      .reads_ahead = &p.reads_ahead,
      .folder_status = [&p]() -> Result<nlohmann::ordered_json> {
        auto status = data_folder::status(p.data_folder);
        if (!status) return status.error();
        return data_folder::to_json(status.value());
      },
  }));
}

// The web process takes a while to start and load the page; meanwhile a thread of its own reads
// what the main page reads first, unless the folder has a problem that the page's dialog settles.
// Then the same thread, so that it never delays a read the page waits for, removes the temporary
// files of writes an earlier run was killed in the middle of. Detached: the program is never
// destroyed, and the work ends by itself.
void read_ahead(Program& p) {
  const auto status = data_folder::status(p.data_folder);
  if (!status || status.value().problem) return p.reads_ahead.forget_all();
  // Before the thread starts: a page that asks for every read at once waits for them.
  p.reads_ahead.starting();
  std::thread([&p, root = status.value().path] {
    p.reads_ahead.read_first(p.file_system_scope, root);
    remove_left_over_temporaries(root);
  }).detach();
}

// Runs once the loop is ready and `main` exists: the bundle-move offer, the data-folder
// restore, then the update task. It never fails; each problem is one line on standard error.
void install_setup_step(shell::Builder& builder, Program& p) {
  builder.set_setup([&p](shell::Application& app) {
    run_setup_step(
        app,
        SetupDeps{*p.native.dialogs, p.data_folder,
                  [&app](const data_folder::TakenFolder& taken) {
                    int status = kExitFolderInUse;
                    report_folder_taken(taken, status);
                    app.exit(status);
                  },
                  [&p] { read_ahead(p); },
                  [&p] { p.update_task = std::make_unique<update::UpdateTask>(p.state.updates); }});
  });
}

// The table of native commands the pages call.
void install_command_dispatcher(shell::Builder& builder, Program& p) {
  p.capture_views =
      capture::create_capture_views(capture::article_reader_from(assets::embedded_assets()));
  p.capture = std::make_unique<capture::PageCapture>(
      *p.capture_views, capture::deadline_from_environment(), capture::kMaxPageBytes,
      &p.held_articles, p.pools.runner(shell::WorkKind::kNetwork));
  p.dispatcher = std::make_unique<Dispatcher>(DispatcherDeps{
      .data_folder = p.data_folder,
      .pools = p.pools,
      .picker = *p.native.picker,
      .opener = *p.native.opener,
      .progress = p.progress,
      .quit = [&p] { quit(p); },
      .restart = [&p] { restart(p); },
      .capture_page =
          [&p](shell::Application& app, const std::string& url, capture::Reading reading,
               std::optional<std::string> html, shell::ReplyPtr reply) {
            p.capture->capture(
                url, std::move(reply),
                [&app](std::function<void()> work) { app.dispatch(std::move(work)); }, reading,
                std::move(html));
          },
      .measure_document =
          [&p](measuring::MeasureRequest request, shell::ReplyPtr reply) {
            if (!p.measuring) return reply->fail("document measuring is not available");
            p.measuring->measure(std::move(request), std::move(reply));
          },
      .prepare_measuring =
          [&p] {
            if (p.measuring) p.measuring->prepare();
          },
      .reader_documents = [&p] { return p.reader_documents.get(); },
      .agent = p.state.connections,
      .held_articles = &p.held_articles,
      .reads_ahead = &p.reads_ahead,
  });
  for (auto& command : p.dispatcher->commands())
    builder.commands().add_program_command(std::move(command));
  for (auto& command : update::update_commands(update::CommandDeps{
           .updates = p.state.updates,
          .pools = p.pools,
          .restart = [&p] { restart(p); },
       }))
    builder.commands().add_program_command(std::move(command));
}

// Documents are measured, and read for the reader, in windows of their own, which serve the
// embedded front end and, to each, the one data-folder file it measures or reads; the files are
// opened and the answers checked on the file pool. A document's process that ends under the
// reader is told to the window that reads it.
void install_measuring(Program& p, const shell::Context& context) {
  const auto limit = measuring::measuring_memory_limit(
      platform::machine_memory_bytes(),
      shell::megabytes_setting(shell::test_setting(measuring::kMeasuringMemoryVariable)));
  const auto open_file = [&p](std::string_view relative, std::uint64_t max_bytes) {
    return measuring::open_job_file(p.state.data_folder, relative, max_bytes);
  };
  p.measure_views = measuring::create_measure_views(context, limit);
  p.measuring = std::make_unique<measuring::DocumentMeasuring>(
      *p.measure_views, open_file, p.pools.runner(shell::WorkKind::kFileReads));
  p.reading_views = measuring::create_reading_views(context, limit);
  p.reader_documents = std::make_unique<measuring::ReaderDocuments>(
      *p.reading_views,
      [&p](std::string_view relative, std::uint64_t max_bytes) {
        return measuring::open_job_file(p.state.data_folder, relative, max_bytes);
      },
      [&p](const std::string& window, const std::string& token, std::string reason) {
        if (!p.app->listeners().listens(window, kDocumentEndedEvent)) return;
        p.app->deliver(window, shell::EventMessage{std::string(kDocumentEndedEvent),
                                                   {{"token", token}, {"reason", reason}},
                                                   ""});
      },
      [&p](const std::string& window) {
        return p.app->listeners().listens(window, kDocumentEndedEvent);
      },
      p.pools.runner(shell::WorkKind::kFileReads));
}

shell::Context build_context_on_thread() {
  std::optional<shell::Context> context;
  const auto failure = run_on_sized_thread(kContextThreadStackBytes, kContextThreadName,
                                           [&context] { context = build_app_context(); });
  if (!failure) return *context;
  if (failure->kind == SizedThreadFailure::Kind::kNotStarted) {
    fail_startup("unable to create thread with 8MiB stack: " + failure->detail);
  }
  fail_startup("the generated application context failed during its creation" +
               (failure->detail.empty() ? "" : ": " + failure->detail));
}

// Started again while running: bring `main` back, whether hidden, minimised or only behind.
// Ending, however it came about: writes the page has handed over still land.
void handle_run_event(shell::Application& app, shell::RunEvent event) {
  if (event == shell::RunEvent::kExiting) {
    // The loop has ended; nothing else is left to serve while the writes land.
    if (!program().dispatcher->wait_for_writes(kEndWriteWait)) {
      std::fprintf(stderr, "ending with data-folder writes still running\n");
    }
    return;
  }
  if (shell::Window* main = app.window(config::kMainWindow.label)) {
    main->show();
    main->unminimize();
    main->focus();
  }
}

}  // namespace

void run() {
  Program& p = program();
  auto builder = shell::create_builder();
  register_plugins(*builder, p);
  install_setup_step(*builder, p);
  install_command_dispatcher(*builder, p);
  shell::Context context = build_context_on_thread();
  context.first_ground = read_window_ground(p.folders).value_or("");
  auto built = builder->build(context);
  if (!built) fail_startup("error while running HollowMere: " + built.error().message);
  if (built.value().kind == shell::BuildOutcome::Kind::kHandedToRunningInstance) {
    std::exit(kExitHandedOver);
  }
  p.state.data_folder.set_self(data_folder::this_process(own_instance_socket()));
  // Checked before any window shows: a folder another instance holds is not ours to open.
  if (const auto planned = data_folder::planned_root(p.data_folder)) {
    if (auto taken = data_folder::hold_folder(p.data_folder, *planned)) {
      built.value().app.reset();  // gives up the single-instance socket and stops the runtime
      int status = kExitFolderInUse;
      report_folder_taken(*taken, status);
      std::exit(status);
    }
  }
  p.app = built.value().app.get();
  install_measuring(p, context);
  built.value().app->run(handle_run_event);
  std::abort();  // not reached: the process ends from inside the loop
}

}  // namespace pellory
