#include "measuring/document_measuring.hpp"

#include <algorithm>
#include <utility>

#include "measuring/measured_answer.hpp"

namespace pellory::measuring {

std::string silence_text(std::chrono::seconds bound) {
  return "Measuring the file made no progress for " + std::to_string(bound.count()) +
         " seconds, so Pellory stopped it";
}

std::string too_long_text(std::chrono::minutes bound) {
  return "Measuring the file took longer than the " + std::to_string(bound.count()) +
         " minutes Pellory allows";
}

std::string_view end_reason(ProcessEnd end) {
  return end == ProcessEnd::kOutOfMemory ? kOutOfMemoryText : kStoppedText;
}

// The job a view is at, and when its page was last heard from.
struct DocumentMeasuring::Running {
  std::uint64_t id = 0;
  MeasureRequest request;
  shell::ReplyPtr reply;
  Clock::time_point started;
  Clock::time_point heard;
  std::uint64_t file_bytes = 0;
  bool checking = false;  // its answer came and is being checked
  bool retried = false;
};

// A view and what it does: a job, or nothing (warm, waiting for the next).
struct DocumentMeasuring::Slot {
  std::unique_ptr<MeasureView> view;
  std::optional<Running> running;
  unsigned rests = 0;          // counts its idle spells: only the latest one's timer may end it
  bool process_ended = false;  // while its answer was checked
};

DocumentMeasuring::DocumentMeasuring(MeasureViews& views, JobFileOpener open_file,
                                     Dispatch off_main, MeasuringBounds bounds,
                                     std::function<Clock::time_point()> now)
    : views_(views),
      open_file_(std::move(open_file)),
      off_main_(std::move(off_main)),
      bounds_(bounds),
      now_(std::move(now)),
      alive_(std::make_shared<bool>(true)) {}

DocumentMeasuring::~DocumentMeasuring() {
  *alive_ = false;
}

void DocumentMeasuring::measure(MeasureRequest request, shell::ReplyPtr reply) {
  if (waiting_.size() >= bounds_.max_waiting) return reply->fail(std::string(kBusyText));
  waiting_.push_back(Waiting{std::move(request), std::move(reply)});
  pump();
}

// Each waiting call goes to a warm view, else to a new one while there may be more.
void DocumentMeasuring::pump() {
  while (!waiting_.empty()) {
    const auto idle = std::find_if(slots_.begin(), slots_.end(),
                                   [](const SlotPtr& slot) { return !slot->running; });
    SlotPtr slot = idle != slots_.end() ? *idle : nullptr;
    if (!slot && slots_.size() < bounds_.views_at_once) {
      auto opened = open_slot();
      if (!opened) {
        // A view that cannot be made fails the call that would have gone to it.
        Waiting refused = std::move(waiting_.front());
        waiting_.pop_front();
        refused.reply->fail(opened.error().message);
        continue;
      }
      slot = std::move(opened).value();
    }
    if (!slot) return;
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    assign(slot, std::move(next));
  }
}

Result<DocumentMeasuring::SlotPtr> DocumentMeasuring::open_slot() {
  auto slot = std::make_shared<Slot>();
  const std::weak_ptr<Slot> weak = slot;
  auto view = views_.open(
      [this, alive = alive_, weak](PageMessage message) {
        if (auto held = weak.lock(); held && *alive) heard(held, std::move(message));
      },
      [this, alive = alive_, weak](ProcessEnd end) {
        if (auto held = weak.lock(); held && *alive) ended(held, end);
      });
  if (!view) return view.error();
  slot->view = std::move(view).value();
  slots_.push_back(slot);
  return slot;
}

void DocumentMeasuring::prepare() {
  const bool ready =
      std::any_of(slots_.begin(), slots_.end(), [](const SlotPtr& slot) { return !slot->running; });
  if (ready || !waiting_.empty() || slots_.size() >= bounds_.views_at_once) return;
  auto opened = open_slot();
  if (opened) rest(opened.value());
}

void DocumentMeasuring::run_off_main(std::function<void()> work) {
  if (off_main_) return off_main_(std::move(work));
  work();
}

// The job's file is opened off the main thread; the view gets the job once it is.
void DocumentMeasuring::assign(const SlotPtr& slot, Waiting call) {
  const Clock::time_point now = now_();
  const std::uint64_t id = ++next_job_;
  const std::string path = call.request.path;
  const std::uint64_t max_bytes = max_job_file_bytes(call.request.type);
  slot->running = Running{id, std::move(call.request), std::move(call.reply), now, now};
  slot->running->retried = call.retried;
  ++slot->rests;
  watch(slot, id, bounds_.silence);
  run_off_main([this, alive = alive_, weak = std::weak_ptr<Slot>(slot), id, path, max_bytes] {
    auto file = std::make_shared<Result<JobFile>>(open_file_(path, max_bytes));
    views_.after(std::chrono::milliseconds(0), [this, alive, weak, id, file] {
      if (auto held = weak.lock(); held && *alive) opened(held, id, *file);
    });
  });
}

// A file that cannot be opened fails its call; its view, which never saw it, stays warm.
void DocumentMeasuring::opened(const SlotPtr& slot, std::uint64_t job, Result<JobFile>& file) {
  if (!slot->running || slot->running->id != job) return;
  Running& running = *slot->running;
  if (!file) {
    const shell::ReplyPtr reply = std::move(running.reply);
    slot->running.reset();
    reply->fail(file.error().message);
    return rest(slot);
  }
  running.file_bytes = file.value().size;
  slot->view->hand(JobOrder{job, running.request}, std::move(file).value());
}

void DocumentMeasuring::heard(const SlotPtr& slot, PageMessage message) {
  Running* running = slot->running ? &*slot->running : nullptr;
  if (!running || running->checking) return;
  // Whatever the page says of another job (an old one's, or one it made up) changes nothing.
  if (message.kind != PageMessage::Kind::kReady && message.job != running->id) return;
  running->heard = now_();
  switch (message.kind) {
    case PageMessage::Kind::kReady:
    case PageMessage::Kind::kProgress:
      return;
    case PageMessage::Kind::kResult:
      return answered(slot, std::move(message.text));
    case PageMessage::Kind::kFailure:
      return fail_and_recycle(slot, page_reason(message.text, kStoppedText));
  }
}

void DocumentMeasuring::ended(const SlotPtr& slot, ProcessEnd end) {
  if (slot->running && !slot->running->checking) {
    return fail_and_recycle(slot, std::string(end_reason(end)), end != ProcessEnd::kOutOfMemory);
  }
  // A warm view's process that ended took nothing with it; one being checked goes after.
  slot->process_ended = true;
  if (!slot->running) drop(slot);
}

void DocumentMeasuring::watch(const SlotPtr& slot, std::uint64_t job,
                              std::chrono::milliseconds delay) {
  views_.after(delay, [this, alive = alive_, weak = std::weak_ptr<Slot>(slot), job] {
    if (auto held = weak.lock(); held && *alive) check_bounds(held, job);
  });
}

// One timer per job: when it fires it looks at the clock, ends the job past a bound, and
// otherwise waits again for whichever bound comes first.
void DocumentMeasuring::check_bounds(const SlotPtr& slot, std::uint64_t job) {
  if (!slot->running || slot->running->id != job || slot->running->checking) return;
  const Clock::time_point now = now_();
  const Running& running = *slot->running;
  const auto silence_left = running.heard + bounds_.silence - now;
  const auto job_left = running.started + bounds_.job - now;
  if (job_left <= Clock::duration::zero())
    return fail_and_recycle(slot, too_long_text(bounds_.job));
  if (silence_left <= Clock::duration::zero()) {
    return fail_and_recycle(slot, silence_text(bounds_.silence), true);
  }
  const auto next = std::min(silence_left, job_left);
  watch(slot, job, std::chrono::ceil<std::chrono::milliseconds>(next));
}

// The answer is checked off the main thread; the view takes no job meanwhile, for an answer
// that turns out unreadable came from a process that is not to be trusted again. The verdict
// comes back to the main thread, where the view goes before a refused call fails.
void DocumentMeasuring::answered(const SlotPtr& slot, std::string text) {
  Running& running = *slot->running;
  running.checking = true;
  const std::size_t max =
      bounds_.max_answer_bytes == 0 ? kMaxAnswerBytes : bounds_.max_answer_bytes;
  auto answer = std::make_shared<std::string>(std::move(text));
  auto check = [this, alive = alive_, weak = std::weak_ptr<Slot>(slot), job = running.id, answer,
                max] {
    auto good = check_answer(*answer, max);
    std::optional<std::string> refusal;
    if (!good) refusal = good.error().message;
    views_.after(std::chrono::milliseconds(0), [this, alive, weak, job, answer, refusal] {
      if (auto held = weak.lock(); held && *alive) checked(held, job, *answer, refusal);
    });
  };
  run_off_main(std::move(check));
}

void DocumentMeasuring::checked(const SlotPtr& slot, std::uint64_t job, std::string& answer,
                                const std::optional<std::string>& refusal) {
  if (!slot->running || slot->running->id != job) return;
  if (refusal) return fail_and_recycle(slot, *refusal);
  const shell::ReplyPtr reply = std::move(slot->running->reply);
  const bool large = slot->running->file_bytes > bounds_.warm_file_bytes;
  const auto resident = slot->view->resident_bytes();
  const bool heavy = resident && *resident > bounds_.warm_memory_bytes;
  slot->running.reset();
  reply->ok_encoded(std::move(answer));
  if (slot->process_ended || large || heavy) return drop(slot);
  rest(slot);
}

// A warm view waits for the next call; idle past its bound, it goes.
void DocumentMeasuring::rest(const SlotPtr& slot) {
  const unsigned spell = ++slot->rests;
  pump();
  if (slot->running) return;
  views_.after(bounds_.idle, [this, alive = alive_, weak = std::weak_ptr<Slot>(slot), spell] {
    auto held = weak.lock();
    if (held && *alive && !held->running && held->rests == spell) drop(held);
  });
}

void DocumentMeasuring::fail_and_recycle(const SlotPtr& slot, std::string reason, bool retry) {
  std::optional<Running> running = std::move(slot->running);
  slot->running.reset();
  if (running && retry && !running->retried && is_recording(running->request.type)) {
    waiting_.push_front(Waiting{std::move(running->request), std::move(running->reply), true});
    return drop(slot);
  }
  drop(slot);
  if (running) running->reply->fail(std::move(reason));
}

// The view goes (its process with it) and its place is free for a waiting call.
void DocumentMeasuring::drop(const SlotPtr& slot) {
  const auto found = std::find(slots_.begin(), slots_.end(), slot);
  if (found == slots_.end()) return;
  slots_.erase(found);
  slot->running.reset();
  slot->view.reset();
  pump();
}

}  // namespace pellory::measuring
