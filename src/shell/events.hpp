#pragma once

// The event bus's bookkeeping: which window listens to which event. Pages register through
// "event.listen"; delivery goes only to windows with a listener, so a window that never asked
// pays nothing. Main thread only.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pellory::shell {

// What reaches a page: the event's name, its payload and the label of the window that sent it
// ("" for the host's own events), so that receivers can check who sent an action.
struct EventMessage {
  std::string event;
  nlohmann::json payload;
  std::string source;
};

nlohmann::json to_json(const EventMessage& message);

// Notifications the shell itself sends to pages.
inline constexpr std::string_view kWindowCreatedEvent = "shell:window-created";
inline constexpr std::string_view kWindowDestroyedEvent = "shell:window-destroyed";
inline constexpr std::string_view kCloseRequestedEvent = "shell:close-requested";
// The user pressed the quit key: the page that listens decides whether the application ends
// (it may ask the user first) and ends it with the "quit" command.
inline constexpr std::string_view kQuitRequestedEvent = "shell:quit-requested";
inline constexpr std::string_view kMovedEvent = "shell:moved";
inline constexpr std::string_view kScaleChangedEvent = "shell:scale-changed";
inline constexpr std::string_view kMaximizedChangedEvent = "shell:maximized-changed";
// A window's page ended and was loaded again: {"label", "reason"} (see page_revival.hpp).
inline constexpr std::string_view kPageReloadedEvent = "shell:page-reloaded";

// Event names are short words; a longer one is a mistake or garbage.
inline constexpr std::size_t kEventNameMaxBytes = 256;
bool is_event_name(std::string_view name);

class EventListeners {
 public:
  using Id = std::uint64_t;

  Id listen(const std::string& window_label, const std::string& event);
  // Removes one listener of the window; unknown ids are ignored.
  void unlisten(const std::string& window_label, Id id);
  void forget_window(const std::string& window_label);

  bool listens(std::string_view window_label, std::string_view event) const;
  // Labels of the windows that listen to `event`, each once.
  std::vector<std::string> listeners_of(std::string_view event) const;

 private:
  struct Listener {
    std::string window_label;
    std::string event;
  };
  Id next_id_ = 1;
  std::map<Id, Listener> listeners_;
};

}  // namespace pellory::shell
