#include "measuring/reader_documents.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <utility>

#include "lib/path_rules.hpp"
#include "measuring/measured_answer.hpp"

namespace pellory::measuring {

std::string reading_silence_text(std::chrono::seconds bound) {
  return "Reading the document made no progress for " + std::to_string(bound.count()) +
         " seconds, so Pellory stopped it";
}

std::string reading_too_long_text(std::chrono::seconds bound) {
  return "Reading a part of the document took longer than the " + std::to_string(bound.count()) +
         " seconds Pellory allows, so Pellory stopped it";
}

std::string reading_answer_too_large_text() {
  return "A part of the document is larger than the " +
         std::to_string(kMaxReadingAnswerBytes / (1024 * 1024)) + " MB Pellory shows at once";
}

std::string reading_file_too_large_text() {
  return "The file is larger than the " + std::to_string(kMaxJobFileBytes / (1024 * 1024)) +
         " MB Pellory reads of a book";
}

std::string_view reading_end_reason(ProcessEnd end) {
  return end == ProcessEnd::kOutOfMemory ? kReadingOutOfMemoryText : kReadingStoppedText;
}

Result<ReadingRequest> checked_reading(std::string_view path, std::string_view type) {
  // The path's form is checked first, as a measured document's is, as every command checks it.
  auto request = checked_request(path, "pdf", "resolution");
  if (!request) return request.error();
  if (type != "pdf" && type != "epub") {
    return fail(std::string(kNotReadTypeText) + std::string(type));
  }
  return ReadingRequest{std::move(request).value().path, std::string(type)};
}

namespace {

// A document's name for its window: 128 random bits, so that only the window that opened it,
// which alone is told, can name it.
std::string new_token() {
  static std::random_device device;
  static constexpr std::array<char, 16> kHex{'0', '1', '2', '3', '4', '5', '6', '7',
                                             '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  std::string token;
  for (int word = 0; word < 4; ++word) {
    std::uint32_t bits = device();
    for (int nibble = 0; nibble < 8; ++nibble, bits >>= 4)
      token.push_back(kHex[bits & 0xf]);
  }
  return token;
}

}  // namespace

// An ask the document owes its window.
struct ReaderDocuments::Pending {
  shell::ReplyPtr reply;
  Clock::time_point asked;
  std::optional<Clock::time_point> started;  // once the page is at work on it
};

// The document a view reads, and for which window.
struct ReaderDocuments::Document {
  std::uint64_t session = 0;
  std::string window;
  std::string token;
  std::string type;
  shell::ReplyPtr open_reply;  // until its file is open and handed over
  std::uint64_t file_bytes = 0;
  Clock::time_point heard;
  std::map<std::uint64_t, Pending> pending;
  std::uint64_t next_ask = 0;
  Clock::time_point progressed;  // when it was handed over, or last started or answered an ask
};

// A view and what it does: a document, or nothing (warm or ready, waiting for the next).
struct ReaderDocuments::Slot {
  std::unique_ptr<ReadingView> view;
  std::optional<Document> document;
  unsigned rests = 0;  // counts its idle spells: only the latest one's timer may end it
};

ReaderDocuments::ReaderDocuments(ReadingViews& views, ReadingFileOpener open_file,
                                 EndedSink tell_ended, WindowHears window_hears, Dispatch off_main,
                                 ReadingBounds bounds, std::function<Clock::time_point()> now)
    : views_(views),
      open_file_(std::move(open_file)),
      tell_ended_(std::move(tell_ended)),
      window_hears_(std::move(window_hears)),
      off_main_(std::move(off_main)),
      bounds_(bounds),
      now_(std::move(now)),
      alive_(std::make_shared<bool>(true)) {}

ReaderDocuments::~ReaderDocuments() {
  *alive_ = false;
}

void ReaderDocuments::run_off_main(std::function<void()> work) {
  if (off_main_) return off_main_(std::move(work));
  work();
}

ReaderDocuments::SlotPtr ReaderDocuments::idle_slot() {
  const auto idle = std::find_if(slots_.begin(), slots_.end(),
                                 [](const SlotPtr& slot) { return !slot->document; });
  return idle != slots_.end() ? *idle : nullptr;
}

ReaderDocuments::SlotPtr ReaderDocuments::open_slot() {
  if (slots_.size() >= bounds_.views_at_once) return nullptr;
  auto slot = std::make_shared<Slot>();
  const std::weak_ptr<Slot> weak = slot;
  auto view = views_.open(
      [this, alive = alive_, weak](DocumentMessage message) {
        if (auto held = weak.lock(); held && *alive) heard(held, std::move(message));
      },
      [this, alive = alive_, weak](ProcessEnd end) {
        if (auto held = weak.lock(); held && *alive) ended(held, end);
      });
  if (!view) return nullptr;
  slot->view = std::move(view).value();
  slots_.push_back(slot);
  return slot;
}

ReaderDocuments::SlotPtr ReaderDocuments::slot_of(const std::string& window,
                                                  const std::string& token) const {
  for (const auto& slot : slots_) {
    if (slot->document && slot->document->window == window && slot->document->token == token) {
      return slot;
    }
  }
  return nullptr;
}

// Only when no process exists at all: one reading a document now leaves a warm one behind when
// it is closed, and a process kept ready beside it would only hold its memory meanwhile.
void ReaderDocuments::prepare() {
  if (!slots_.empty()) return;
  if (const SlotPtr slot = open_slot()) rest(slot);
}

void ReaderDocuments::open(const std::string& window, ReadingRequest request,
                           shell::ReplyPtr reply) {
  window_gone(window);
  SlotPtr slot = idle_slot();
  if (!slot) slot = open_slot();
  if (!slot) return reply->fail(std::string(kTooManyDocumentsText));
  const std::uint64_t session = ++next_session_;
  const Clock::time_point now = now_();
  slot->document =
      Document{session, window, new_token(), request.type, std::move(reply), 0, now, {}, 0, now};
  ++slot->rests;
  const std::uint64_t max_bytes = request.type == "pdf" ? kMaxReadPdfBytes : kMaxJobFileBytes;
  run_off_main([this, alive = alive_, weak = std::weak_ptr<Slot>(slot), session,
                path = std::move(request.path), max_bytes] {
    auto file = std::make_shared<Result<JobFile>>(open_file_(path, max_bytes));
    views_.after(std::chrono::milliseconds(0), [this, alive, weak, session, file] {
      if (auto held = weak.lock(); held && *alive) opened(held, session, *file);
    });
  });
}

// A file that cannot be opened fails the opening; its view, which never saw it, stays warm.
void ReaderDocuments::opened(const SlotPtr& slot, std::uint64_t session, Result<JobFile>& file) {
  if (!slot->document || slot->document->session != session) return;
  Document& document = *slot->document;
  const shell::ReplyPtr reply = std::move(document.open_reply);
  if (!file) {
    slot->document.reset();
    rest(slot);
    // The reader shows the reason as it is: in Pellory's words, without the file's full path,
    // which goes to the log.
    const bool large = file.error().message == job_file_too_large_text();
    if (!large)
      std::fprintf(stderr, "a document was not opened: %s\n", file.error().message.c_str());
    return reply->fail(large ? reading_file_too_large_text() : std::string(kFileNotReadText));
  }
  document.file_bytes = file.value().size;
  const std::string url = slot->view->serve(std::move(file).value());
  slot->view->give(nlohmann::json{
      {"order", "open"},
      {"session", session},
      {"type", document.type},
      {"url", url}}.dump());
  document.heard = document.progressed = now_();
  watch(slot, session, bounds_.silence);
  reply->ok(nlohmann::json{{"token", document.token}});
}

void ReaderDocuments::ask(const std::string& window, const std::string& token, std::string ask,
                          shell::ReplyPtr reply) {
  const SlotPtr slot = slot_of(window, token);
  if (!slot || slot->document->open_reply) return reply->fail(std::string(kNoSuchDocumentText));
  Document& document = *slot->document;
  if (document.pending.size() >= bounds_.max_asks) {
    return reply->fail(std::string(kTooManyAsksText));
  }
  const std::uint64_t id = ++document.next_ask;
  document.pending.emplace(id, Pending{std::move(reply), now_(), std::nullopt});
  slot->view->give(R"({"order":"ask","session":)" + std::to_string(document.session) + R"(,"id":)" +
                   std::to_string(id) + R"(,"ask":)" + ask + "}");
}

void ReaderDocuments::close(const std::string& window, const std::string& token) {
  const SlotPtr slot = slot_of(window, token);
  if (!slot) return;
  Document document = std::move(*slot->document);
  slot->document.reset();
  for (auto& [id, pending] : document.pending) {
    pending.reply->fail(std::string(kNoSuchDocumentText));
  }
  if (document.open_reply) document.open_reply->fail(std::string(kNoSuchDocumentText));
  slot->view->give(nlohmann::json{{"order", "close"}, {"session", document.session}}.dump());
  // What the document left in the process is given back with the process when it is much.
  const auto resident = slot->view->resident_bytes();
  if ((resident && *resident > bounds_.warm_memory_bytes) ||
      document.file_bytes > bounds_.warm_file_bytes) {
    return drop(slot);
  }
  rest(slot);
}

void ReaderDocuments::window_gone(const std::string& window) {
  std::vector<std::string> tokens;
  for (const auto& slot : slots_) {
    if (slot->document && slot->document->window == window) {
      tokens.push_back(slot->document->token);
    }
  }
  for (const auto& token : tokens)
    close(window, token);
}

void ReaderDocuments::heard(const SlotPtr& slot, DocumentMessage message) {
  if (!slot->document || slot->document->open_reply) return;
  Document& document = *slot->document;
  // Whatever the page says of another session (an old one's, or one it made up) changes nothing.
  if (message.kind != DocumentMessage::Kind::kReady && message.session != document.session) return;
  document.heard = now_();
  if (message.kind == DocumentMessage::Kind::kStarted) return started(slot, message.id);
  if (message.kind == DocumentMessage::Kind::kAnswer) answered(slot, std::move(message));
}

// The ask's bound counts from here; an ask said to start again keeps its first start.
void ReaderDocuments::started(const SlotPtr& slot, std::uint64_t id) {
  Document& document = *slot->document;
  const auto found = document.pending.find(id);
  if (found == document.pending.end() || found->second.started) return;
  found->second.started = document.progressed = document.heard;
}

// A failure is passed on as the page's reason; an answer is checked off the main thread first.
void ReaderDocuments::answered(const SlotPtr& slot, DocumentMessage message) {
  Document& document = *slot->document;
  const auto found = document.pending.find(message.id);
  if (found == document.pending.end()) return;
  shell::ReplyPtr reply = std::move(found->second.reply);
  document.pending.erase(found);
  document.progressed = document.heard;
  if (!message.ok) return reply->fail(page_reason(message.text, kReadingStoppedText));
  auto answer = std::make_shared<std::string>(std::move(message.text));
  run_off_main([this, alive = alive_, weak = std::weak_ptr<Slot>(slot), session = document.session,
                answer, reply] {
    const bool good = static_cast<bool>(check_answer(*answer, kMaxReadingAnswerBytes));
    views_.after(std::chrono::milliseconds(0), [this, alive, weak, session, answer, reply, good] {
      if (good) return reply->ok_encoded(std::move(*answer));
      // A process that answers something unreadable is not to be trusted again; its window
      // hears so before this ask fails, as before any other (see `fail`).
      auto held = weak.lock();
      if (held && *alive && held->document && held->document->session == session) {
        fail(held, std::string(kUnreadableReadingText));
      }
      reply->fail(std::string(kUnreadableReadingText));
    });
  });
}

void ReaderDocuments::ended(const SlotPtr& slot, ProcessEnd end) {
  if (slot->document) return fail(slot, std::string(reading_end_reason(end)));
  drop(slot);  // a warm process that ended took nothing with it
}

void ReaderDocuments::watch(const SlotPtr& slot, std::uint64_t session,
                            std::chrono::milliseconds delay) {
  views_.after(delay, [this, alive = alive_, weak = std::weak_ptr<Slot>(slot), session] {
    if (auto held = weak.lock(); held && *alive) check_bounds(held, session);
  });
}

// One timer per document: when it fires it looks at the clock, ends the document past a bound,
// and otherwise waits again for whichever bound comes first.
void ReaderDocuments::check_bounds(const SlotPtr& slot, std::uint64_t session) {
  if (!slot->document || slot->document->session != session) return;
  const Document& document = *slot->document;
  if (window_hears_ && !window_hears_(document.window)) {
    const std::string window = document.window;
    const std::string token = document.token;
    return close(window, token);
  }
  const Clock::time_point now = now_();
  auto next = document.heard + bounds_.silence - now;
  if (next <= Clock::duration::zero()) return fail(slot, reading_silence_text(bounds_.silence));
  for (const auto& [id, pending] : document.pending) {
    // An ask at work counts from its start; one waiting its turn from its ask, or from the
    // document's last progress since, as long as asks before it go on being read.
    const auto from = pending.started.value_or(std::max(pending.asked, document.progressed));
    const auto left = from + bounds_.ask - now;
    if (left <= Clock::duration::zero()) return fail(slot, reading_too_long_text(bounds_.ask));
    next = std::min(next, left);
  }
  watch(slot, session, std::chrono::ceil<std::chrono::milliseconds>(next));
}

void ReaderDocuments::fail(const SlotPtr& slot, std::string reason) {
  std::optional<Document> document = std::move(slot->document);
  slot->document.reset();
  drop(slot);
  if (!document) return;
  // The window hears first, so that its reader tells the reason with a way to open it again
  // before the asks it waits on fail.
  tell_ended_(document->window, document->token, reason);
  if (document->open_reply) document->open_reply->fail(reason);
  for (auto& [id, pending] : document->pending)
    pending.reply->fail(reason);
}

// A warm or ready view waits for the next document; idle past its bound, it goes.
void ReaderDocuments::rest(const SlotPtr& slot) {
  const unsigned spell = ++slot->rests;
  views_.after(bounds_.idle, [this, alive = alive_, weak = std::weak_ptr<Slot>(slot), spell] {
    auto held = weak.lock();
    if (held && *alive && !held->document && held->rests == spell) drop(held);
  });
}

// The view goes, its process with it.
void ReaderDocuments::drop(const SlotPtr& slot) {
  const auto found = std::find(slots_.begin(), slots_.end(), slot);
  if (found == slots_.end()) return;
  slots_.erase(found);
  slot->document.reset();
  slot->view.reset();
}

}  // namespace pellory::measuring
