/*
 * Runs writes to one path one after another while different paths proceed in parallel. A
 * DataWriter method derives a key from the path on the calling thread, packs its arguments into a
 * command and submits it. OrderedWrites appends the job to that key's deque and posts run_front
 * only if the deque was empty. run_front runs one job, drops it and posts itself again while more
 * wait, so a key has at most one run_front pending or running. The shared state is the map of
 * queues under mutex_, where an entry means work queued or running.
 */
#include "storage/ordered_writes.hpp"

#include <exception>

#include "data_folder/paths.hpp"
#include "lib/path_rules.hpp"

namespace pellory::storage {

OrderedWrites::OrderedWrites(Post post) : post_(std::move(post)) {}

// Posted closures hold a bare `this`, so the wait has to end before the members are destroyed.
OrderedWrites::~OrderedWrites() {
  wait_idle();
}

void OrderedWrites::wait_idle() {
  std::unique_lock lock(mutex_);
  // Jobs submitted during the wait prolong it, since their entries keep the map from being empty.
  idle_.wait(lock, [this] { return queues_.empty(); });
}

void OrderedWrites::submit(const std::string& key, Job job) {
  bool idle = false;
  {
    std::lock_guard lock(mutex_);
    auto& queue = queues_[key];
    // Read before the push: of jobs A, B and C submitted together for one key, only A finds the
    // deque empty and posts; B and C are reached through run_front.
    idle = queue.empty();
    queue.push_back(std::move(job));
  }
  // Posted with the lock released, so a Post that runs its job on the spot can lock mutex_ in
  // run_front.
  if (idle) post_([this, key] { run_front(key); });
}

void OrderedWrites::run_front(const std::string& key) {
  Job job;
  {
    std::lock_guard lock(mutex_);
    job = std::move(queues_[key].front());  // the emptied entry marks the queue as running
  }
  try {
    job();
  } catch (...) {
    // A job answers its own caller; a throw must not stall the jobs queued behind it.
  }
  bool more = false;
  {
    std::lock_guard lock(mutex_);
    // Looked up afresh because submits during the job may have rehashed the map. The entry is
    // still there: only this key's run_front erases it.
    auto found = queues_.find(key);
    found->second.pop_front();
    more = !found->second.empty();
    if (!more) queues_.erase(found);
    // Notified under the lock: once it is released a waiting destructor may free this object,
    // and nothing below touches it unless more jobs keep the queue alive.
    if (queues_.empty()) idle_.notify_all();
  }
  if (more) post_([this, key] { run_front(key); });
}

std::string order_key(std::string_view path) {
  // Text that is empty or not absolute is its own key and is not resolved.
  if (path.empty() || path.front() != '/') return std::string(path);
  return path_rules::resolve_links(std::filesystem::path(std::string(path))).native();
}

DataWriter::DataWriter(const data_folder::DataFolder& state, OrderedWrites::Post post)
    : state_(state), writes_(std::move(post)) {}

void DataWriter::submit(const std::string& key, std::function<Result<void>()> command,
                        Answer answer) {
  // The answer is part of the job, so the key's next job starts only after it returns. A
  // std::exception from the command becomes a failed Result and still reaches the answer.
  writes_.submit(key, [command = std::move(command), answer = std::move(answer)] {
    Result<void> result;
    try {
      result = command();
    } catch (const std::exception& error) {
      result = fail(error.what());
    }
    answer(std::move(result));
  });
}

void DataWriter::write_data_text(std::string window, std::string path, std::string text,
                                 Answer answer) {
  // Taken before `path` is moved into the command.
  const std::string key = order_key(path);
  submit(
      key,
      [this, window = std::move(window), path = std::move(path), text = std::move(text)] {
        // Without `storage::` the name would find this method, not the free function.
        return storage::write_data_text(state_, window, path, text);
      },
      std::move(answer));
}

void DataWriter::write_made_text(std::string window, std::string path,
                                 std::function<Result<std::string>()> make, Answer answer) {
  const std::string key = order_key(path);
  submit(
      key,
      [this, window = std::move(window), path = std::move(path), make = std::move(make)]() {
        // If making the text fails, nothing is written and its error becomes the answer.
        auto text = make();
        if (!text) return Result<void>(text.error());
        return storage::write_data_text(state_, window, path, text.value());
      },
      std::move(answer));
}

void DataWriter::append_data_text(std::string window, std::string path, std::string text,
                                  Answer answer) {
  const std::string key = order_key(path);
  submit(
      key,
      [this, window = std::move(window), path = std::move(path), text = std::move(text)] {
        return storage::append_data_text(state_, window, path, text);
      },
      std::move(answer));
}

void DataWriter::write_data_bytes(std::string window, std::optional<std::string> body,
                                  std::optional<std::string> path_header, Answer answer) {
  auto decoded = path_header ? path_from_header(*path_header) : Result<std::string>(fail(""));
  // The decoded path serves only as the key; the command gets the raw header. A header that does
  // not decode is used as the key as it stands.
  const std::string key = decoded ? order_key(decoded.value()) : path_header.value_or("");
  submit(
      key,
      [this, window = std::move(window), body = std::move(body),
       path_header = std::move(path_header)] {
        BytesRequest request;
        if (body) request.body = *body;
        if (path_header) request.path_header = *path_header;
        return storage::write_data_bytes(state_, window, request);
      },
      std::move(answer));
}

void DataWriter::write_data_piece(std::string window, std::optional<std::string> body,
                                  std::map<std::string, std::string> headers, Answer answer) {
  // The returned view points into `headers`, so the key is copied out of it before the map is
  // moved into the command.
  const auto header = [&headers](const char* name) -> std::optional<std::string_view> {
    const auto found = headers.find(name);
    if (found == headers.end()) return std::nullopt;
    return found->second;
  };
  auto decoded = path_from_header(header("path"));
  const auto given = header("path");
  const std::string key = decoded ? order_key(decoded.value()) : std::string(given.value_or(""));
  submit(
      key,
      [this, window = std::move(window), body = std::move(body), headers = std::move(headers)] {
        PieceRequest request;
        if (body) request.body = *body;
        // A header missing from the map leaves its request field at the default.
        for (auto [name, field] : {std::pair{"path", &PieceRequest::path_header},
                                   std::pair{"offset", &PieceRequest::offset_header},
                                   std::pair{"last", &PieceRequest::last_header},
                                   std::pair{"write", &PieceRequest::write_header}}) {
          if (const auto found = headers.find(name); found != headers.end()) {
            request.*field = found->second;
          }
        }
        // One pieces_ serves every queue, so calls for different paths can overlap here.
        return pieces_.write(state_, window, request);
      },
      std::move(answer));
}

void DataWriter::remove_data_path(std::string window, std::string path, Answer answer) {
  const std::string key = order_key(path);
  submit(
      key,
      [this, window = std::move(window), path = std::move(path)] {
        return storage::remove_data_path(state_, window, path);
      },
      std::move(answer));
}

void DataWriter::remove_data_file(std::string window, std::string path, RemovesFolders folders,
                                  Answer answer) {
  const std::string key = order_key(path);
  submit(
      key,
      [this, window = std::move(window), path = std::move(path), folders] {
        return storage::remove_data_file(state_, window, path, folders);
      },
      std::move(answer));
}

void DataWriter::move_data_path(std::string window, std::string from, std::string path,
                                MovesEntry moves, Answer answer) {
  // Moving /d/a to /d/b queues under the key of /d/a only.
  const std::string key = order_key(from);
  submit(
      key,
      [this, window = std::move(window), from = std::move(from), path = std::move(path), moves] {
        return storage::move_data_path(state_, window, from, path, moves);
      },
      std::move(answer));
}

}  // namespace pellory::storage
