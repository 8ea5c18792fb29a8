/*
 * Keeps a map from listener id to window label and event name, and works out from it which windows
 * should receive an event. Listening adds an entry, unlistening or forgetting a window removes
 * entries, and both lookups scan the map. Names are stored unchecked, so callers apply
 * is_event_name themselves.
 */
#include "shell/events.hpp"

#include <algorithm>

namespace pellory::shell {

nlohmann::json to_json(const EventMessage& message) {
  return {{"event", message.event}, {"payload", message.payload}, {"source", message.source}};
}

bool is_event_name(std::string_view name) {
  if (name.empty() || name.size() > kEventNameMaxBytes) return false;
  // Plain ASCII comparisons keep the result independent of the locale and reject every byte of a
  // non-ASCII character.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ':' || c == '/';
  });
}

EventListeners::Id EventListeners::listen(const std::string& window_label,
                                          const std::string& event) {
  // Ids are not reused after removal, so a late unlisten cannot hit a newer listener.
  const Id id = next_id_++;
  listeners_[id] = Listener{window_label, event};
  return id;
}

void EventListeners::unlisten(const std::string& window_label, Id id) {
  const auto found = listeners_.find(id);
  // A window may remove only its own listeners.
  if (found != listeners_.end() && found->second.window_label == window_label) {
    listeners_.erase(found);
  }
}

void EventListeners::forget_window(const std::string& window_label) {
  std::erase_if(listeners_,
                [&](const auto& entry) { return entry.second.window_label == window_label; });
}

bool EventListeners::listens(std::string_view window_label, std::string_view event) const {
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const auto& entry) {
    return entry.second.window_label == window_label && entry.second.event == event;
  });
}

std::vector<std::string> EventListeners::listeners_of(std::string_view event) const {
  std::vector<std::string> labels;
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event) continue;
    // Ids 1 "main", 2 "other", 3 "main" give "main", "other": a window's oldest remaining listener
    // sets its place.
    if (std::find(labels.begin(), labels.end(), listener.window_label) == labels.end()) {
      labels.push_back(listener.window_label);
    }
  }
  return labels;
}

}  // namespace pellory::shell
