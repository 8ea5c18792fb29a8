/*
 * Pairs each read made ahead on one thread with at most one taker, while page calls, writes and
 * bulk takes may arrive on others. read_first announces keys in held_, then run stamps, reads and
 * settles them one by one; answer, take_all and settle remove the entries they hand over. A key
 * must be announced before its run, since settle discards an answer whose key is not held. One
 * mutex guards the shared state, and it is released before files are looked at or replies are
 * sent.
 */
#include "shell/plugins/reads_ahead.hpp"

#include <algorithm>
#include <utility>

#include "shell/plugins/fs_commands.hpp"

namespace pellory::shell::plugins {

using nlohmann::json;

namespace {

constexpr std::string_view kReadText = "fs.read_text_file";
constexpr std::string_view kReadDir = "fs.read_dir";
constexpr std::string_view kReadFolderTexts = "fs.read_folder_texts";

Call call_for(std::string_view command, const std::string& path, std::string_view suffix = {}) {
  Call call;
  call.command = std::string(command);
  call.args = {{"path", path}};
  if (!suffix.empty()) call.args["suffix"] = std::string(suffix);
  return call;
}

// Encoded as the bridge encodes an answer; a value's keys are already in byte order, as the
// ordered value the bridge takes would keep them.
std::string encoded(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// True when `inner` is `outer` or lies below it, by their components.
bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // Comparing whole components keeps /d/ab from counting as below /d/a, as a text prefix would.
  // For outer /d/a/ and inner /d/a/x the walk stops at outer's empty last component, and the
  // answer is still true.
  auto [outer_end, inner_at] =
      std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  // A trailing separator leaves an empty last component, which names no further folder.
  return outer_end == outer.end() || (std::next(outer_end) == outer.end() && outer_end->empty());
}

// Looks both ways because a write under /d/canvases/a can change a listing of /d/canvases, and
// removing /d/canvases takes the records below it.
bool related(const std::filesystem::path& a, const std::filesystem::path& b) {
  return within(a, b) || within(b, a);
}

std::filesystem::path normal(std::string_view path) {
  return std::filesystem::path(path).lexically_normal();
}

std::optional<json> parsed_text(const Result<json>& answer) {
  if (!answer || !answer.value().is_string()) return std::nullopt;
  // Parsing runs with exceptions off, so broken text comes back as a discarded value instead of a
  // throw.
  json value = json::parse(answer.value().get_ref<const std::string&>(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool is_text(const json& record, std::string_view key) {
  const auto value = record.find(key);
  return value != record.end() && value->is_string();
}

// The command, path and suffix a read key was made of (see read_key).
ReadsAhead::TakenRead read_of(const std::string& key) {
  // The command ends at the first zero byte and the suffix starts after the last, so the path is
  // what lies between. A key that ends in a zero byte gives an empty suffix.
  const std::size_t command_end = key.find('\0');
  const std::size_t path_end = key.rfind('\0');
  ReadsAhead::TakenRead read;
  read.command = key.substr(0, command_end);
  read.path = key.substr(command_end + 1, path_end - command_end - 1);
  read.suffix = key.substr(path_end + 1);
  return read;
}

// What a read made ahead by `command` looks at.
StampOf stamp_kind(std::string_view command) {
  if (command == kReadDir) return StampOf::kFolder;
  if (command == kReadFolderTexts) return StampOf::kFolderEntries;
  return StampOf::kFile;
}

// The reads whose files a fresh look finds as they were read; the others are left to the disk.
std::vector<ReadsAhead::TakenRead> unchanged_only(auto finished) {
  std::vector<ReadsAhead::TakenRead> reads;
  reads.reserve(finished.size());
  for (auto& [read, stamp] : finished) {
    // A read that fails this look is gone for good, as its entry has already left held_.
    if (unchanged_since(stamp, stamp_kind(read.command), read.path, read.suffix)) {
      reads.push_back(std::move(read));
    }
  }
  return reads;
}

// Ends the reads however read_first returns.
class EndsReads {
 public:
  explicit EndsReads(std::function<void()> end) : end_(std::move(end)) {}
  ~EndsReads() { end_(); }
  EndsReads(const EndsReads&) = delete;
  EndsReads& operator=(const EndsReads&) = delete;

 private:
  std::function<void()> end_;
};

}  // namespace

std::string read_key(std::string_view command, std::string_view path, std::string_view suffix) {
  std::string key(command);
  // Zero bytes keep the parts apart: without them the path /d/a.json with no suffix and /d/a with
  // the suffix .json would give one key.
  key.push_back('\0');
  key.append(path);
  key.push_back('\0');
  key.append(suffix);
  return key;
}

std::string page_join(const std::string& root, std::string_view relative) {
  if (relative.empty()) return root;
  return root.ends_with('/') ? root + std::string(relative) : root + "/" + std::string(relative);
}

std::optional<std::string> first_canvas(
    const Result<json>& manifest,
    const std::vector<std::pair<std::string, Result<json>>>& canvases) {
  std::optional<std::string> last_opened;
  if (const auto value = parsed_text(manifest); value && value->is_object()) {
    if (is_text(*value, "lastOpenedCanvasId")) last_opened = (*value)["lastOpenedCanvasId"];
  }
  std::optional<std::string> first;
  std::string first_created;
  for (const auto& [name, answer] : canvases) {
    const auto record = parsed_text(answer);
    // A record without these three texts cannot be chosen even when the manifest names it, as this
    // test comes before the match with last_opened.
    if (!record || !record->is_object() || !is_text(*record, "id") || !is_text(*record, "title") ||
        !is_text(*record, "createdAt")) {
      continue;
    }
    if (last_opened == name) return name;
    const std::string& created = (*record)["createdAt"].get_ref<const std::string&>();
    // Dates are compared as text, which follows time when they share one layout with the year
    // first: 2024-03-01 comes before 2024-11-05. On equal dates the earlier entry in canvases
    // stays, because the comparison is strict.
    if (!first || created < first_created) {
      first = name;
      first_created = created;
    }
  }
  return first;
}

void ReadsAhead::read_first(const ReadScope& scope, const std::string& root) {
  starting();
  const EndsReads ends([this] { reads_ended(); });
  const std::string manifest = page_join(root, kManifestName);
  const std::string canvases = page_join(root, kCanvasesFolder);
  const std::string manifest_key = read_key(kReadText, manifest);
  const std::string listing_key = read_key(kReadDir, canvases);
  // Both are announced before the first run, so a page call for the listing that comes during the
  // manifest read waits instead of reading again.
  announce(manifest_key, manifest);
  announce(listing_key, canvases);
  const auto manifest_answer =
      run(manifest_key, [&] { return fs_read_text_file(scope, call_for(kReadText, manifest)); });
  const auto listing =
      run(listing_key, [&] { return fs_read_dir(scope, call_for(kReadDir, canvases)); });
  // Without a listing there is nothing to go on with; a failed manifest only leaves the choice of
  // canvas to the creation dates.
  if (!listing || !listing.value().is_array()) return all_announced();

  std::vector<std::string> names;
  for (const json& entry : listing.value()) {
    if (is_text(entry, "name")) names.push_back(entry["name"].get<std::string>());
  }
  // Sorting makes the cut repeatable and settles which of two canvases with equal dates comes
  // first. With 70 folders, the last six in byte order are not read ahead.
  std::sort(names.begin(), names.end());
  if (names.size() > kMaxCanvasesReadAhead) names.resize(kMaxCanvasesReadAhead);
  std::vector<std::string> records;
  for (const std::string& name : names) {
    records.push_back(page_join(canvases, name + "/" + std::string(kCanvasRecord)));
    announce(read_key(kReadText, records.back()), records.back());
  }
  std::vector<std::pair<std::string, Result<json>>> metas;
  for (std::size_t at = 0; at < names.size(); ++at) {
    const std::string& record = records[at];
    metas.emplace_back(names[at], run(read_key(kReadText, record), [&] {
                         // Kept under the plain text-read key, so a page call for this file gets
                         // this answer, also when it is the failure for a record over the limit.
                         return read_text_file_within(scope, record, kMaxCanvasRecordBytes);
                       }));
  }

  const auto first = first_canvas(manifest_answer, metas);
  if (!first) return all_announced();
  const std::string canvas = page_join(canvases, *first);
  const std::string cards = page_join(canvas, kCardsFolder);
  const std::string groups = page_join(canvas, kGroupsFolder);
  const std::string now = page_join(canvas, kNowRecord);
  const std::string ink = page_join(canvas, kInkRecord);
  announce(read_key(kReadFolderTexts, cards, kRecordSuffix), cards);
  announce(read_key(kReadFolderTexts, groups, kRecordSuffix), groups);
  announce(read_key(kReadText, now), now);
  announce(read_key(kReadText, ink), ink);
  // Comes before the last four reads run: from here on a write need only drop entries in held_.
  all_announced();
  for (const std::string& folder : {cards, groups}) {
    (void)run(read_key(kReadFolderTexts, folder, kRecordSuffix), [&] {
      return fs_read_folder_texts(scope, call_for(kReadFolderTexts, folder, kRecordSuffix));
    });
  }
  for (const std::string& record : {now, ink}) {
    (void)run(read_key(kReadText, record),
              [&] { return fs_read_text_file(scope, call_for(kReadText, record)); });
  }
}

bool ReadsAhead::answer(const Call& call, const ReplyPtr& reply) {
  const auto path = call.args.find("path");
  if (path == call.args.end() || !path->is_string()) return false;
  const auto suffix = call.args.find("suffix");
  const std::string key = read_key(call.command, path->get_ref<const std::string&>(),
                                   suffix != call.args.end() && suffix->is_string()
                                       ? std::string_view(suffix->get_ref<const std::string&>())
                                       : std::string_view());
  std::optional<Encoded> answer;
  ReadStamp stamp;
  {
    std::lock_guard lock(mutex_);
    const auto held = held_.find(key);
    // An entry has room for one reply, so a second call for a read that is still running is turned
    // away.
    if (held == held_.end() || held->second.waiting) return false;
    if (!held->second.answer) {
      held->second.waiting = reply;
      return true;
    }
    answer = std::move(held->second.answer);
    stamp = std::move(held->second.stamp);
    // The entry leaves before its files are looked at, so a read found changed is dropped too and
    // its bytes are free again.
    held_bytes_ -= answer->text.size();
    held_.erase(held);
  }
  const TakenRead read = read_of(key);
  if (!unchanged_since(stamp, stamp_kind(read.command), read.path, read.suffix)) return false;
  respond(reply, std::move(*answer));
  return true;
}

void ReadsAhead::starting() {
  std::lock_guard lock(mutex_);
  phase_ = Phase::kReading;
}

void ReadsAhead::take_all(TakeAll done) {
  std::vector<Finished> finished;
  {
    std::lock_guard lock(mutex_);
    // Testing the phase and queueing under one lock leaves no gap: either reads_ended finds this
    // taker in takers_, or it has already set kEnded and the reads are taken below.
    if (phase_ == Phase::kReading) {
      takers_.push_back(std::move(done));
      return;
    }
    finished = take_finished();
  }
  done(unchanged_only(std::move(finished)));
}

void ReadsAhead::reads_ended() {
  std::vector<TakeAll> takers;
  std::vector<Finished> finished;
  {
    std::lock_guard lock(mutex_);
    phase_ = Phase::kEnded;
    // Swapping empties takers_, so each taker is called once even when forget_all and the end of
    // read_first both come through here.
    takers.swap(takers_);
    if (!takers.empty()) finished = take_finished();
  }
  std::vector<TakenRead> reads = unchanged_only(std::move(finished));
  // The first taker takes every read; any later one finds none left.
  for (TakeAll& done : takers) {
    done(std::move(reads));
    reads.clear();
  }
}

std::vector<ReadsAhead::Finished> ReadsAhead::take_finished() {
  std::vector<Finished> finished;
  for (auto entry = held_.begin(); entry != held_.end();) {
    Held& held = entry->second;
    // Both kinds stay for settle: one has a page call to reply to, the other has no answer yet.
    if (held.waiting || !held.answer) {
      ++entry;
      continue;
    }
    TakenRead read = read_of(entry->first);
    read.ok = held.answer->ok;
    read.text = std::move(held.answer->text);
    held_bytes_ -= read.text.size();
    finished.push_back({std::move(read), std::move(held.stamp)});
    entry = held_.erase(entry);
  }
  return finished;
}

void ReadsAhead::forget(std::string_view path) {
  const std::filesystem::path written = normal(path);
  std::lock_guard lock(mutex_);
  if (closed_) return;
  // While announcements go on, the path is kept so that announce refuses related reads that come
  // later, such as the cards folder of a canvas just removed.
  if (!announced_) written_.push_back(written);
  std::erase_if(held_, [&](const auto& entry) {
    const Held& held = entry.second;
    // A call that took the read came before this write, as it would have reached the disk.
    if (held.waiting || !related(normal(held.path), written)) return false;
    if (held.answer) held_bytes_ -= held.answer->text.size();
    return true;
  });
}

// The lock ends with the inner block because reads_ended takes the same mutex, which one thread
// must not lock twice.
void ReadsAhead::forget_all() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    written_.clear();
    // Entries with a waiting call stay so that settle can still reply to them. They hold no answer
    // text, so the byte count can go straight to zero.
    std::erase_if(held_, [](const auto& entry) { return !entry.second.waiting; });
    held_bytes_ = 0;
  }
  // Nothing is read any more: a take_all waiting for the reads has its answer, with none.
  reads_ended();
}

void ReadsAhead::all_announced() {
  std::lock_guard lock(mutex_);
  announced_ = true;
  written_.clear();
}

bool ReadsAhead::announce(const std::string& key, const std::string& path) {
  std::lock_guard lock(mutex_);
  // The check and the insertion share one lock, so a write either is in written_ already and
  // refuses the key here, or comes later and finds the entry in held_.
  if (closed_ || ruled_out(normal(path))) return false;
  held_[key] = Held{.answer = std::nullopt, .waiting = nullptr, .path = path, .stamp = {}};
  return true;
}

// The answer goes back to the caller even when settle keeps nothing, so read_first can still
// choose a canvas after a page call took the manifest or a record.
Result<json> ReadsAhead::run(const std::string& key, const std::function<Result<json>()>& command) {
  if (before_read_) before_read_(key);
  // Before the read: a change made while it runs then shows as a difference too.
  const TakenRead read = read_of(key);
  ReadStamp stamp = stamp_read(stamp_kind(read.command), read.path, read.suffix, clock_());
  Result<json> answer = command();
  settle(key,
         answer ? Encoded{true, encoded(answer.value())} : Encoded{false, answer.error().message},
         std::move(stamp));
  return answer;
}

void ReadsAhead::respond(const ReplyPtr& reply, Encoded answer) {
  if (answer.ok) {
    reply->ok_encoded(std::move(answer.text));
  } else {
    reply->fail(std::move(answer.text));
  }
}

// Replies to a waiting call whatever the answer's size or stamp; those only decide whether an
// answer without a caller is stored.
void ReadsAhead::settle(const std::string& key, Encoded answer, ReadStamp stamp) {
  ReplyPtr waiting;
  {
    std::lock_guard lock(mutex_);
    const auto held = held_.find(key);
    if (held == held_.end()) return;  // ruled out by a write while it ran
    if (held->second.waiting) {
      // The call came while the read ran: it gets what a read of its own would have got.
      waiting = std::move(held->second.waiting);
      held_.erase(held);
    } else if (const std::uint64_t bytes = answer.text.size();
               !stamp.recent && held_bytes_ + bytes <= kMaxBytesHeldAhead) {
      // The limit is inclusive: with 60 MiB held, an answer of 4 MiB is stored and one a byte
      // larger is dropped, its key leaving held_ so that a later call finds nothing here.
      held->second.answer = std::move(answer);
      held->second.stamp = std::move(stamp);
      held_bytes_ += bytes;
      return;
    } else {
      held_.erase(held);
      return;
    }
  }
  respond(waiting, std::move(answer));
}

bool ReadsAhead::ruled_out(const std::filesystem::path& path) const {
  return std::any_of(written_.begin(), written_.end(),
                     [&](const std::filesystem::path& written) { return related(path, written); });
}

}  // namespace pellory::shell::plugins
