#include "program/dispatcher.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <string>
#include <utility>

#include "agent/framing.hpp"
#include "agent/kept_answer.hpp"
#include "agent/socket_path.hpp"
#include "agent_clients/clients.hpp"
#include "capture/capture_chunks.hpp"
#include "capture/page_fetch.hpp"
#include "config/build_settings.hpp"
#include "lib/file_write.hpp"
#include "lib/path_rules.hpp"
#include "platform/linux/own_process.hpp"
#include "program/service_settings.hpp"
#include "shell/args.hpp"
#include "shell/runtime.hpp"
#include "storage/target.hpp"

namespace pellory {

namespace {

using nlohmann::json;
using shell::Call;
using shell::ReplyPtr;

struct CommandRoute {
  std::string_view name;
  Runs runs;
};

constexpr std::array kRoutes{
    CommandRoute{"quit", Runs::kMainThread},
    CommandRoute{"restart", Runs::kMainThread},
    CommandRoute{"data_folder", Runs::kMainThread},
    CommandRoute{"choose_data_folder", Runs::kCallback},
    CommandRoute{"apply_data_folder_choice", Runs::kLongCopy},
    CommandRoute{"use_default_data_folder", Runs::kMainThread},
    CommandRoute{"reveal_in_data_folder", Runs::kCallback},
    CommandRoute{"open_in_data_folder", Runs::kCallback},
    CommandRoute{"write_data_text", Runs::kOrdered},
    CommandRoute{"append_data_text", Runs::kOrdered},
    CommandRoute{"write_data_bytes", Runs::kOrdered},
    CommandRoute{"write_data_piece", Runs::kOrdered},
    CommandRoute{"remove_data_path", Runs::kOrdered},
    CommandRoute{"remove_data_file", Runs::kOrdered},
    CommandRoute{"move_data_path", Runs::kOrdered},
    CommandRoute{"offered_files", Runs::kMainThread},
    CommandRoute{"pending_offered_files", Runs::kMainThread},
    CommandRoute{"import_offered_file", Runs::kLongCopy},
    CommandRoute{"copy_data_file", Runs::kLongCopy},
    CommandRoute{"read_app_local_file", Runs::kMainThread},
    CommandRoute{"write_app_local_file", Runs::kMainThread},
    CommandRoute{"set_app_local_file_aside", Runs::kMainThread},
    CommandRoute{"capture_page", Runs::kNetwork},
    CommandRoute{"capture_article", Runs::kNetwork},
    CommandRoute{"fetch_article", Runs::kNetwork},
    CommandRoute{"write_captured_article", Runs::kOrdered},
    CommandRoute{"measure_document", Runs::kMainThread},
    CommandRoute{"prepare_measuring", Runs::kMainThread},
    CommandRoute{"open_reader_document", Runs::kMainThread},
    CommandRoute{"reader_document_ask", Runs::kMainThread},
    CommandRoute{"close_reader_document", Runs::kMainThread},
    CommandRoute{"prepare_reader_document", Runs::kMainThread},
    CommandRoute{"service_settings", Runs::kMainThread},
    CommandRoute{"agent_listen", Runs::kMainThread},
    CommandRoute{"agent_reply", Runs::kMainThread},
    CommandRoute{"agent_executable", Runs::kMainThread},
    CommandRoute{"agent_clients", Runs::kFileWork},
    CommandRoute{"agent_client_connect", Runs::kFileWork},
    CommandRoute{"agent_client_disconnect", Runs::kFileWork},
};

constexpr std::string_view kMainWindow = "main";
constexpr std::string_view kImportProgressEvent = "file-import-progress";
// Progress of a copy goes to the page at most this many times, however large the file: each
// event crosses to the page, and a share this small is below what a card can show.
constexpr std::uint64_t kImportProgressSteps = 100;
constexpr std::string_view kOnlyMainFetchText = "only the main window fetches pages";
constexpr std::string_view kOnlyMainMeasuresText = "only the main window measures documents";
constexpr std::string_view kOnlyMainReadsText = "only the main window reads documents";
constexpr std::string_view kNoReadingText = "Documents cannot be read now";

// The agent socket's connections are served on a runtime of their own: a relay waiting on a
// slow page never holds up another kind of work.
constexpr unsigned kAgentSocketThreads = 1;

template <typename T>
void answer_json(const ReplyPtr& reply, const Result<T>& result) {
  if (!result) return reply->fail(result.error().message);
  reply->ok(to_json(result.value()));
}

void answer_void(const ReplyPtr& reply, const Result<void>& result) {
  if (!result) return reply->fail(result.error().message);
  reply->ok(nullptr);
}

std::optional<std::string> header(const Call& call, const std::string& name) {
  const auto found = call.headers.find(name);
  if (found == call.headers.end()) return std::nullopt;
  return found->second;
}

// The `names` of a write_captured_article call: a list of texts, one for each image.
Result<std::vector<std::string>> image_names(const Call& call) {
  const auto names = call.args.find("names");
  std::vector<std::string> list;
  if (names == call.args.end() || !names->is_array() ||
      names->size() > capture::kMaxArticleImages) {
    return fail(std::string(capture::kImageNamesCountText));
  }
  for (const json& name : *names) {
    if (!name.is_string() || name.get_ref<const std::string&>().size() > shell::kUrlArgMaxBytes) {
      return fail(std::string(capture::kImageNamesCountText));
    }
    list.push_back(name.get<std::string>());
  }
  return list;
}

// What a move may take, by the page's `entry`: anything when it names none (a damaged record
// set aside, whatever it is), else only a plain file or only a folder; nothing for another word.
std::optional<storage::MovesEntry> moved_entry(const std::optional<std::string>& entry) {
  if (!entry) return storage::MovesEntry::kAny;
  if (*entry == "file") return storage::MovesEntry::kFile;
  if (*entry == "folder") return storage::MovesEntry::kFolder;
  return std::nullopt;
}

// An answer to an agent: the connection header and the line in the body.
struct AgentAnswer {
  std::uint64_t connection;
  std::string line;
};

Result<AgentAnswer> agent_answer(const Call& call, agent::KeptAnswerEnd& kept) {
  const auto connection = header(call, "connection");
  std::uint64_t id = 0;
  const bool numbered = connection && [&] {
    const char* end = connection->data() + connection->size();
    const auto [stop, error] = std::from_chars(connection->data(), end, id);
    return error == std::errc{} && stop == end;
  }();
  if (!numbered) return fail("agent_reply needs the connection as a whole number");
  if (!call.raw) {
    return fail("agent_reply needs a line of UTF-8 text of at most " +
                std::to_string(agent::kMaxLineBytes) + " bytes");
  }
  const std::string_view body(reinterpret_cast<const char*>(call.body.data()), call.body.size());
  auto line = kept.line(body, call.headers);
  if (!line) return line.error();
  return AgentAnswer{id, std::move(line).value()};
}

// The AI client settings: gathers the places and this executable's path afresh for each call,
// makes the change when there is one, and answers every client's status.
void answer_clients(const Call& call, const ReplyPtr& reply, std::optional<bool> connect) {
  std::optional<agent_clients::Client> client;
  if (connect) {
    client = agent_clients::client_of(shell::string_arg(call, "client").value());
    if (!client) {
      return reply->fail(shell::ill_typed_argument_text(
          call.command, "client", R"(one of "claude-desktop", "claude-code", "codex")"));
    }
  }
  auto places = agent_clients::Places::of();
  if (!places) return reply->fail(places.error().message);
  auto executable = platform::own_executable();
  if (!executable) return reply->fail(executable.error().message);
  const std::string path = path_text(executable.value());
  if (client) {
    auto changed = agent_clients::change(*client, places.value(), path, *connect);
    if (!changed) return reply->fail(changed.error().message);
  }
  reply->ok(agent_clients::to_json(agent_clients::statuses(places.value(), path)));
}

}  // namespace

std::optional<Runs> runs_of(std::string_view name) {
  for (const CommandRoute& route : kRoutes) {
    if (route.name == name) return route.runs;
  }
  return std::nullopt;
}

Dispatcher::Dispatcher(DispatcherDeps deps)
    : deps_(std::move(deps)),
      agent_runtime_(std::make_unique<shell::Runtime>(kAgentSocketThreads)) {
  writer_ = std::make_unique<storage::DataWriter>(deps_.data_folder.state,
                                                  deps_.pools.runner(shell::WorkKind::kWrites));
}

Dispatcher::~Dispatcher() {
  wait_for_writes(std::chrono::milliseconds::max());
  writer_.reset();
  agent_runtime_->stop();
}

bool Dispatcher::write_started(const ReplyPtr& reply) {
  std::lock_guard lock(writes_mutex_);
  if (writes_closed_) {
    reply->fail(std::string(shell::kShuttingDownText));
    return false;
  }
  ++writes_in_flight_;
  return true;
}

void Dispatcher::submit_write(const ReplyPtr& reply,
                              const std::function<void(storage::DataWriter::Answer)>& write) {
  if (!write_started(reply)) return;
  write([this, reply](Result<void> result) {
    answer_void(reply, result);
    write_landed();
  });
}

void Dispatcher::write_landed() {
  std::lock_guard lock(writes_mutex_);
  if (--writes_in_flight_ == 0) writes_done_.notify_all();
}

bool Dispatcher::wait_for_writes(std::chrono::milliseconds limit) {
  imports_cut_short_ = true;
  std::unique_lock lock(writes_mutex_);
  writes_closed_ = true;
  const auto idle = [this] { return writes_in_flight_ == 0; };
  if (limit == std::chrono::milliseconds::max()) {
    writes_done_.wait(lock, idle);
    return true;
  }
  return writes_done_.wait_for(lock, limit, idle);
}

// A file the user offered the main window, copied on the long-copy pool into the data folder
// with its progress sent to the page. Its source is the host's record of the drop or choice:
// the page names only the record's id.
void Dispatcher::import_offered_file(shell::Application& app, const Call& call,
                                     const ReplyPtr& reply) {
  if (auto allowed = storage::ensure_may_write(call.window_label); !allowed) {
    return reply->fail(allowed.error().message);
  }
  // The path is checked before the file it names: a refused path says why whatever the id.
  const std::string asked = shell::string_arg(call, "path").value();
  if (path_rules::holds_nul(asked)) return reply->fail(path_rules::nul_refusal(asked));
  shell::OfferedFiles* offered = app.offered_files();
  if (!offered) return reply->fail(std::string(shell::kNotOfferedText));
  if (!write_started(reply)) return;
  const auto claim = offered->claim(call.window_label, shell::unsigned_arg(call, "id").value());
  if (!claim.file) {
    write_landed();
    return reply->fail(std::string(claim.refusal));
  }
  const shell::OfferedFile& file = *claim.file;
  // The write has landed once the task is gone, whether it ran, failed or was never started;
  // then the copy no longer keeps its offer fresh.
  std::shared_ptr<void> landed(nullptr, [this, offered, offer = file.offer](void*) {
    offered->copied(offer);
    write_landed();
  });
  const storage::OfferedSource source{file.path, file.device, file.inode};
  deps_.pools.post(
      shell::WorkKind::kLongCopies,
      [this, &app, offered, id = file.id, source, path = asked, reply, landed = std::move(landed)] {
        auto imported = storage::import_file(deps_.data_folder.state, kMainWindow, source, path,
                                             copy_watch(app, path));
        // The page tries a failed copy again (once the data folder has room, say).
        if (!imported) offered->copy_failed(id);
        answer_void(reply, std::move(imported));
      },
      reply);
}

platform::CopyWatch Dispatcher::copy_watch(shell::Application& app, const std::string& path) {
  auto shown = std::make_shared<std::uint64_t>(0);
  return platform::CopyWatch{
      .progress =
          [&app, path, shown](std::uint64_t copied, std::uint64_t total) {
            if (copied < total && copied - *shown < total / kImportProgressSteps) return;
            *shown = copied;
            json payload{{"path", path}, {"copiedBytes", copied}, {"totalBytes", total}};
            app.dispatch([&app, payload = std::move(payload)] {
              app.deliver(kMainWindow,
                          shell::EventMessage{std::string(kImportProgressEvent), payload, ""});
            });
          },
      .cut_short = &imports_cut_short_,
  };
}

// A file of the data folder copied within it on the long-copy pool (an attachment becoming a
// card of its own), its progress sent to the page as an offered file's is.
void Dispatcher::copy_data_file(shell::Application& app, const Call& call, const ReplyPtr& reply) {
  if (!write_started(reply)) return;
  std::shared_ptr<void> landed(nullptr, [this](void*) { write_landed(); });
  deps_.pools.post(
      shell::WorkKind::kLongCopies,
      [this, &app, window = call.window_label, from = shell::string_arg(call, "from").value(),
       path = shell::string_arg(call, "path").value(), reply, landed = std::move(landed)] {
        answer_void(reply, storage::copy_data_file(deps_.data_folder.state, window, from, path,
                                                   copy_watch(app, path)));
      },
      reply);
}

template <typename Add>
void Dispatcher::add_agent_commands(const Add& add) {
  add("agent_listen", [this](shell::Application&, const Call&, ReplyPtr reply) {
    deps_.agent.listen(agent_runtime_->io(), agent::socket_path);
    reply->ok(nullptr);
  });
  // The answer line is the body, as it is: an answer runs to hundreds of kilobytes, and a JSON
  // argument would encode it a second time only for the host to decode it again. Its long end
  // may be one the page handed over before.
  add("agent_reply", [this](shell::Application&, const Call& call, ReplyPtr reply) {
    auto answer = agent_answer(call, kept_answer_end_);
    if (!answer) return reply->fail(answer.error().message);
    deps_.agent.reply(answer.value().connection, std::move(answer.value().line));
    reply->ok(nullptr);
  });
  // The clients' settings files are read and written on the file pool, never on the window's
  // thread.
  const auto on_file_pool = [this](std::optional<bool> connect) {
    return [this, connect](shell::Application&, const Call& call, ReplyPtr reply) {
      deps_.pools.post(
          shell::WorkKind::kFileReads,
          [call, reply, connect] { answer_clients(call, reply, connect); }, reply);
    };
  };
  add("agent_clients", on_file_pool(std::nullopt));
  add("agent_client_connect", on_file_pool(true));
  add("agent_client_disconnect", on_file_pool(false));
  add("agent_executable", [](shell::Application&, const Call&, ReplyPtr reply) {
    auto executable = platform::own_executable();
    if (!executable) return reply->fail(executable.error().message);
    reply->ok(path_text(executable.value()));
  });
}

shell::NamedHandlers Dispatcher::commands() {
  const data_folder::Context& context = deps_.data_folder;
  const StandardFolders& folders = context.folders;
  shell::NamedHandlers table;
  // What each command takes is in the command table (src/config/commands.json).
  const auto add = [&table](std::string_view name, shell::Handler handler) {
    table.push_back({std::string(name), std::move(handler)});
  };
  // A window's reply, answered from an opener's callback.
  const auto answer_later = [](ReplyPtr reply) {
    return [reply = std::move(reply)](Result<void> done) { answer_void(reply, done); };
  };

  add("quit", [this](shell::Application&, const Call&, ReplyPtr reply) {
    deps_.quit();
    reply->ok(nullptr);
  });
  add("restart", [this](shell::Application&, const Call&, ReplyPtr reply) {
    reply->leave_pending();
    deps_.restart();
  });

  add("data_folder", [&context](shell::Application&, const Call& call, ReplyPtr reply) {
    answer_json(reply, data_folder::data_folder_status(context, call.window_label));
  });
  add("choose_data_folder", [this, &context](shell::Application&, const Call& call,
                                             ReplyPtr reply) {
    data_folder::choose_data_folder(
        context, deps_.picker, call.window_label, deps_.pools.runner(shell::WorkKind::kFileReads),
        [reply](Result<data_folder::Choice> choice) { answer_json(reply, choice); });
  });
  add("apply_data_folder_choice",
      [this, &context](shell::Application&, const Call& call, ReplyPtr reply) {
        const bool move = shell::optional_bool_arg(call, "moveData").value().value_or(true);
        const auto data = move ? data_folder::DataMove::kMove : data_folder::DataMove::kLeave;
        deps_.pools.post(
            shell::WorkKind::kLongCopies,
            [this, &context, window = call.window_label, data, reply] {
              answer_json(reply, data_folder::apply_data_folder_choice(context, deps_.progress,
                                                                       window, {}, data));
            },
            reply);
      });
  add("use_default_data_folder", [&context](shell::Application&, const Call& call, ReplyPtr reply) {
    answer_json(reply, data_folder::use_default_data_folder(context, call.window_label));
  });
  add("reveal_in_data_folder",
      [this, &context, answer_later](shell::Application&, const Call& call, ReplyPtr reply) {
        data_folder::reveal_in_data_folder(context.state, deps_.opener, call.window_label,
                                           shell::string_arg(call, "path").value(),
                                           answer_later(reply));
      });
  add("open_in_data_folder", [this, &context, answer_later](shell::Application&, const Call& call,
                                                            ReplyPtr reply) {
    data_folder::open_in_data_folder(context.state, deps_.opener, call.window_label,
                                     shell::string_arg(call, "path").value(), answer_later(reply));
  });

  add("write_data_text", [this](shell::Application&, const Call& call, ReplyPtr reply) {
    std::string file = shell::string_arg(call, "path").value();
    std::string content = shell::string_arg(call, "text").value();
    submit_write(reply, [&](storage::DataWriter::Answer answer) {
      writer_->write_data_text(call.window_label, std::move(file), std::move(content),
                               std::move(answer));
    });
  });
  add("append_data_text", [this](shell::Application&, const Call& call, ReplyPtr reply) {
    std::string file = shell::string_arg(call, "path").value();
    std::string content = shell::string_arg(call, "text").value();
    submit_write(reply, [&](storage::DataWriter::Answer answer) {
      writer_->append_data_text(call.window_label, std::move(file), std::move(content),
                                std::move(answer));
    });
  });
  add("write_data_bytes", [this](shell::Application&, const Call& call, ReplyPtr reply) {
    std::optional<std::string> body;
    if (call.raw) body = std::string(call.body.begin(), call.body.end());
    submit_write(reply, [&](storage::DataWriter::Answer answer) {
      writer_->write_data_bytes(call.window_label, std::move(body), header(call, "path"),
                                std::move(answer));
    });
  });
  add("write_data_piece", [this](shell::Application&, const Call& call, ReplyPtr reply) {
    std::optional<std::string> body;
    if (call.raw) body = std::string(call.body.begin(), call.body.end());
    std::map<std::string, std::string> headers;
    for (const char* name : {"path", "offset", "last", "write"}) {
      if (auto value = header(call, name)) headers.emplace(name, std::move(*value));
    }
    submit_write(reply, [&](storage::DataWriter::Answer answer) {
      writer_->write_data_piece(call.window_label, std::move(body), std::move(headers),
                                std::move(answer));
    });
  });
  add("remove_data_path", [this](shell::Application&, const Call& call, ReplyPtr reply) {
    std::string file = shell::string_arg(call, "path").value();
    submit_write(reply, [&](storage::DataWriter::Answer answer) {
      writer_->remove_data_path(call.window_label, std::move(file), std::move(answer));
    });
  });
  add("remove_data_file", [this](shell::Application&, const Call& call, ReplyPtr reply) {
    std::string file = shell::string_arg(call, "path").value();
    const auto removes = shell::optional_bool_arg(call, "folder").value().value_or(false)
                             ? storage::RemovesFolders::kEmpty
                             : storage::RemovesFolders::kNo;
    submit_write(reply, [&](storage::DataWriter::Answer answer) {
      writer_->remove_data_file(call.window_label, std::move(file), removes, std::move(answer));
    });
  });
  add("move_data_path", [this](shell::Application&, const Call& call, ReplyPtr reply) {
    std::string from = shell::string_arg(call, "from").value();
    std::string file = shell::string_arg(call, "path").value();
    const auto moves = moved_entry(shell::optional_string_arg(call, "entry").value());
    if (!moves) {
      return reply->fail(
          shell::ill_typed_argument_text(call.command, "entry", R"("file" or "folder")"));
    }
    submit_write(reply, [&](storage::DataWriter::Answer answer) {
      writer_->move_data_path(call.window_label, std::move(from), std::move(file), *moves,
                              std::move(answer));
    });
  });

  // The files of the drop or choice the calling window has just heard of, once.
  add("offered_files", [](shell::Application& app, const Call& call, ReplyPtr reply) {
    shell::OfferedFiles* offered = app.offered_files();
    reply->ok(shell::to_json(offered ? offered->take(call.window_label)
                                     : std::vector<shell::OfferedFile>{}));
  });
  // The drops and choices the calling window was offered and its page has not taken yet, each
  // with where it was dropped, taken now, and whether a drag is over the window: a closing page
  // takes them at once rather than wait for news of them that may come too late.
  add("pending_offered_files", [](shell::Application& app, const Call& call, ReplyPtr reply) {
    shell::OfferedFiles* offered = app.offered_files();
    if (!offered) return reply->ok(shell::to_json({}, false));
    const auto pending = offered->take_pending(call.window_label);
    reply->ok(shell::to_json(pending, offered->drag_over(call.window_label)));
  });
  add("import_offered_file", [this](shell::Application& app, const Call& call, ReplyPtr reply) {
    import_offered_file(app, call, reply);
  });
  add("copy_data_file", [this](shell::Application& app, const Call& call, ReplyPtr reply) {
    copy_data_file(app, call, reply);
  });

  add("read_app_local_file", [&folders](shell::Application&, const Call& call, ReplyPtr reply) {
    auto read =
        read_app_local_file(folders, call.window_label, shell::string_arg(call, "name").value());
    if (!read) return reply->fail(read.error().message);
    reply->ok(read.value() ? json(*read.value()) : json(nullptr));
  });
  add("write_app_local_file", [&folders](shell::Application&, const Call& call, ReplyPtr reply) {
    answer_void(reply, write_app_local_file(folders, call.window_label,
                                            shell::string_arg(call, "name").value(),
                                            shell::string_arg(call, "text").value()));
  });
  add("set_app_local_file_aside",
      [&folders](shell::Application&, const Call& call, ReplyPtr reply) {
        auto kept = set_app_local_file_aside(folders, call.window_label,
                                             shell::string_arg(call, "name").value());
        if (!kept) return reply->fail(kept.error().message);
        reply->ok(kept.value() ? json(*kept.value()) : json(nullptr));
      });

  // The address is read on the network pool; the capture window then opens on the main thread.
  for (const auto& [command, reading] :
       {std::pair{"capture_page", capture::Reading::kPage},
        std::pair{"capture_article", capture::Reading::kArticle}}) {
    add(command, [this, reading](shell::Application& app, const Call& call, ReplyPtr reply) {
      if (!deps_.capture_page) return reply->fail("page capture is not available");
      deps_.pools.post(
          shell::WorkKind::kNetwork,
          [this, &app, url = shell::string_arg(call, "url").value(), reading, reply] {
            deps_.capture_page(app, url, reading, std::nullopt, reply);
          },
          reply);
    });
  }
  // After a refused capture the page is fetched here, with the page's own request headers, and
  // read in a capture window with its final address as base, so that neither its bytes nor its
  // text cross to the page. Web requests are the main window's, as the HTTP plug-in's are.
  add("fetch_article", [this](shell::Application& app, const Call& call, ReplyPtr reply) {
    if (call.window_label != kMainWindow) return reply->fail(std::string(kOnlyMainFetchText));
    if (!deps_.capture_page) return reply->fail("page capture is not available");
    auto headers = shell::text_pairs_arg(call, "headers");
    if (!headers) return reply->fail(headers.error().message);
    deps_.pools.post(
        shell::WorkKind::kNetwork,
        [this, &app, url = shell::string_arg(call, "url").value(),
         headers = std::move(headers).value(), reply]() mutable {
          // Nothing cancels it: the request ends by its own time limit.
          static const std::atomic<bool> kNeverCancelled{false};
          auto page = capture::fetch_page(url, std::move(headers), kNeverCancelled);
          if (!page) return reply->fail(page.error().message);
          deps_.capture_page(app, page.value().url, capture::Reading::kArticle,
                             std::move(page.value().html), reply);
        },
        reply);
  });
  // The held Markdown of a captured article becomes the file at `path`, each image's mark
  // replaced by the name the page gives it; the text is taken whether the write lands or not.
  add("write_captured_article", [this](shell::Application&, const Call& call, ReplyPtr reply) {
    auto names = image_names(call);
    if (!names) return reply->fail(names.error().message);
    if (!deps_.held_articles) return reply->fail(std::string(capture::kUnknownCaptureText));
    auto article = deps_.held_articles->take(shell::string_arg(call, "capture").value());
    if (!article) return reply->fail(article.error().message);
    std::string file = shell::string_arg(call, "path").value();
    submit_write(reply, [&](storage::DataWriter::Answer answer) {
      writer_->write_made_text(
          call.window_label, std::move(file),
          [article = std::move(article).value(), names = std::move(names).value()] {
            return capture::page_text(article, names);
          },
          std::move(answer));
    });
  });
  // A document of the data folder measured in a measuring window, whose web process is none of
  // the windows'; only the main window adds files.
  add("measure_document", [this](shell::Application&, const Call& call, ReplyPtr reply) {
    if (call.window_label != kMainWindow) return reply->fail(std::string(kOnlyMainMeasuresText));
    if (!deps_.measure_document) return reply->fail("document measuring is not available");
    auto request = measuring::checked_request(shell::string_arg(call, "path").value(),
                                              shell::string_arg(call, "type").value(),
                                              shell::string_arg(call, "what").value());
    if (!request) return reply->fail(request.error().message);
    deps_.measure_document(std::move(request).value(), std::move(reply));
  });
  add("prepare_measuring", [this](shell::Application&, const Call& call, ReplyPtr reply) {
    if (call.window_label == kMainWindow && deps_.prepare_measuring) deps_.prepare_measuring();
    reply->ok(nullptr);
  });
  add_reading_commands(add);
  // The build's service addresses for the front end's lookups (no secrets: both are sent in
  // the clear with every request).
  add("service_settings", [](shell::Application&, const Call&, ReplyPtr reply) {
    reply->ok(service_settings_answer());
  });
  add_agent_commands(add);
  return dropping_stale_reads(std::move(table));
}

// The reader's documents, each read in a document process of its own for the main window, whose
// reader alone shows documents.
template <typename Add>
void Dispatcher::add_reading_commands(const Add& add) {
  const auto documents = [this](const Call& call,
                                const ReplyPtr& reply) -> measuring::ReaderDocuments* {
    if (call.window_label != kMainWindow) {
      reply->fail(std::string(kOnlyMainReadsText));
      return nullptr;
    }
    auto* found = deps_.reader_documents ? deps_.reader_documents() : nullptr;
    if (!found) reply->fail(std::string(kNoReadingText));
    return found;
  };
  add("open_reader_document", [documents](shell::Application&, const Call& call, ReplyPtr reply) {
    auto* reading = documents(call, reply);
    if (!reading) return;
    auto request = measuring::checked_reading(shell::string_arg(call, "path").value(),
                                              shell::string_arg(call, "type").value());
    if (!request) return reply->fail(request.error().message);
    reading->open(call.window_label, std::move(request).value(), std::move(reply));
  });
  add("reader_document_ask", [documents](shell::Application&, const Call& call, ReplyPtr reply) {
    auto* reading = documents(call, reply);
    if (!reading) return;
    reading->ask(call.window_label, shell::string_arg(call, "token").value(),
                 call.args.at("ask").dump(), std::move(reply));
  });
  add("close_reader_document", [documents](shell::Application&, const Call& call, ReplyPtr reply) {
    auto* reading = documents(call, reply);
    if (!reading) return;
    reading->close(call.window_label, shell::string_arg(call, "token").value());
    reply->ok(nullptr);
  });
  add("prepare_reader_document",
      [documents](shell::Application&, const Call& call, ReplyPtr reply) {
        auto* reading = documents(call, reply);
        if (!reading) return;
        reading->prepare();
        reply->ok(nullptr);
      });
}

shell::NamedHandlers Dispatcher::dropping_stale_reads(shell::NamedHandlers table) {
  shell::plugins::ReadsAhead* ahead = deps_.reads_ahead;
  if (ahead == nullptr) return table;
  for (shell::CommandDef& def : table) {
    const bool changes_folder =
        def.name == "apply_data_folder_choice" || def.name == "use_default_data_folder";
    if (!changes_folder && runs_of(def.name) != Runs::kOrdered) continue;
    def.handler = [ahead, changes_folder, handler = std::move(def.handler)](
                      shell::Application& app, const Call& call, ReplyPtr reply) {
      if (changes_folder) {
        ahead->forget_all();
      } else if (call.raw) {
        // A byte write names its path in a header; one that names none writes nothing.
        if (auto path = storage::path_from_header(header(call, "path")))
          ahead->forget(path.value());
      } else {
        // A move changes the path it takes its entry from as much as the one it puts it at.
        for (const char* key : {"path", "from"}) {
          if (const json& path = shell::any_arg(call, key); path.is_string()) {
            ahead->forget(path.get_ref<const std::string&>());
          }
        }
      }
      handler(app, call, std::move(reply));
    };
  }
  return table;
}

}  // namespace pellory
