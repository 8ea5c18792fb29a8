#include <libayatana-appindicator/app-indicator.h>

#include <map>
#include <memory>
#include <string>

#include "shell/command_table.hpp"
#include "shell/gtk/plugins/plugins_gtk.hpp"

namespace pellory::shell::gtk::plugins {

namespace {

using nlohmann::json;

// A tray's menu as "tray.new" declares it, where it may be left out: the handlers check it
// as well, since they also run without the registry.
const ArgSpec& optional_menu_arg() {
  return command_table().arg("tray.new", "menu");
}

// The icon file's name inside the icon folder (the indicator takes an icon name and a folder).
constexpr std::string_view kIconName = "pellory-tray";
// What the indicator shows when our icon could not be written.
constexpr const char* kFallbackIcon = "application-x-executable";
constexpr int kIconFolderMode = 0700;
// Every tray of ours is one "application status" item to the desktop.
constexpr const char* kIndicatorPrefix = "pellory-";

struct Tray {
  std::string owner;  // the window that made it, which hears its menu choices
  AppIndicator* indicator = nullptr;
  ~Tray() {
    if (indicator) g_object_unref(indicator);
  }
};

struct TrayState {
  TrayDeps deps;
  std::map<std::string, std::unique_ptr<Tray>> trays;
  std::string icon_folder;  // empty until the icon was written
};

struct ItemChoice {
  TrayState* state;
  std::string tray_id;
  std::string item_id;
};

std::string write_icon(const TrayDeps& deps) {
  if (deps.icon_png.empty() || deps.icon_folder.empty()) return {};
  // Private to the user: only the indicator of our own session reads it.
  if (g_mkdir_with_parents(deps.icon_folder.c_str(), kIconFolderMode) != 0) return {};
  const auto file = deps.icon_folder / (std::string(kIconName) + ".png");
  const bool written =
      g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(deps.icon_png.data()),
                          static_cast<gssize>(deps.icon_png.size()), nullptr);
  return written ? deps.icon_folder.string() : std::string();
}

void on_item_activated(GtkMenuItem*, gpointer data) {
  const auto* choice = static_cast<const ItemChoice*>(data);
  auto found = choice->state->trays.find(choice->tray_id);
  if (found == choice->state->trays.end()) return;
  const TrayDeps& deps = choice->state->deps;
  const bool heard = deps.emit_to(found->second->owner, kTrayMenuEvent,
                                  {{"trayId", choice->tray_id}, {"itemId", choice->item_id}});
  if (choice->item_id != kTrayQuitItem) return;
  if (!heard) {
    if (deps.quit) deps.quit();
  } else if (deps.quit_unless_answered) {
    deps.quit_unless_answered(found->second->owner);
  }
}

// The items were checked against kTrayItemFields by the shared argument reader.
GtkWidget* build_menu(TrayState& state, const std::string& tray_id, const json& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.at("text").get<std::string>().c_str());
    g_signal_connect_data(
        entry, "activate", G_CALLBACK(on_item_activated),
        new ItemChoice{&state, tray_id, item.at("id").get<std::string>()},
        [](gpointer held, GClosure*) { delete static_cast<ItemChoice*>(held); }, GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);
  return menu;
}

using Body = std::function<Result<json>(TrayState&, const Call&)>;

shell::plugins::PluginCall handler(std::shared_ptr<TrayState> state, Body body) {
  return [state, body = std::move(body)](const Call& call, ReplyPtr reply) {
    auto result = body(*state, call);
    if (result) return reply->ok(std::move(result.value()));
    reply->fail(result.error().message);
  };
}

// Runs `change` on the tray named by the call's `id`.
Body on_tray(std::function<Result<void>(TrayState&, Tray&, const Call&)> change) {
  return [change = std::move(change)](TrayState& state, const Call& call) -> Result<json> {
    auto id = string_arg(call, "id");
    if (!id) return id.error();
    auto found = state.trays.find(id.value());
    if (found == state.trays.end()) return fail("no tray with the id " + id.value());
    if (auto done = change(state, *found->second, call); !done) return done.error();
    return json(nullptr);
  };
}

// The call's menu, checked here as well: the handlers also run without the registry.
Result<void> set_menu(TrayState& state, Tray& tray, const std::string& id, const Call& call) {
  if (auto checked = check_arg(call, optional_menu_arg()); !checked) return checked.error();
  json items = any_arg(call, "menu");
  // An indicator without a menu is not shown, so an empty one is set until the page gives one.
  if (items.is_null()) items = json::array();
  app_indicator_set_menu(tray.indicator, GTK_MENU(build_menu(state, id, items)));
  return {};
}

// The window's page was loaded again (its last one ended) and makes its tray anew: the tray it
// made before stays, with the new page's title and menu.
Result<json> renew_tray(TrayState& state, Tray& tray, const std::string& id, const Call& call) {
  auto title = optional_string_arg(call, "title");
  if (!title) return title.error();
  if (auto done = set_menu(state, tray, id, call); !done) return done.error();
  if (title.value()) app_indicator_set_title(tray.indicator, title.value()->c_str());
  return json(id);
}

Result<json> new_tray(TrayState& state, const Call& call) {
  auto id = string_arg(call, "id");
  if (!id) return id.error();
  if (auto found = state.trays.find(id.value()); found != state.trays.end()) {
    if (found->second->owner != call.window_label) {
      return fail("a tray with this id exists: " + id.value());
    }
    return renew_tray(state, *found->second, id.value(), call);
  }
  if (auto checked = check_arg(call, optional_menu_arg()); !checked) return checked.error();
  if (state.icon_folder.empty()) state.icon_folder = write_icon(state.deps);
  const std::string name = kIndicatorPrefix + id.value();
  const bool own_icon = !state.icon_folder.empty();
  auto tray = std::make_unique<Tray>();
  tray->owner = call.window_label;
  tray->indicator = own_icon
                        ? app_indicator_new_with_path(name.c_str(), std::string(kIconName).c_str(),
                                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                      state.icon_folder.c_str())
                        : app_indicator_new(name.c_str(), kFallbackIcon,
                                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  auto title = optional_string_arg(call, "title");
  if (!title) return title.error();
  if (title.value()) app_indicator_set_title(tray->indicator, title.value()->c_str());
  if (auto done = set_menu(state, *tray, id.value(), call); !done) return done.error();
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  state.trays.emplace(id.value(), std::move(tray));
  return json(id.value());
}

}  // namespace

shell::plugins::PluginCommands tray_calls(TrayDeps deps) {
  auto state = std::make_shared<TrayState>();
  state->deps = std::move(deps);
  auto set_title = on_tray([](TrayState&, Tray& tray, const Call& call) -> Result<void> {
    auto title = string_arg(call, call.command == "tray.set_tooltip" ? "tooltip" : "title");
    if (!title) return title.error();
    app_indicator_set_title(tray.indicator, title.value().c_str());
    return {};
  });
  return {
      {"tray.new", handler(state, new_tray)},
      {"tray.set_menu", handler(state, on_tray([](TrayState& s, Tray& tray, const Call& call) {
                                  return set_menu(s, tray, string_arg(call, "id").value(), call);
                                }))},
      {"tray.set_title", handler(state, set_title)},
      {"tray.set_tooltip", handler(state, set_title)},
      {"tray.set_visible",
       handler(state, on_tray([](TrayState&, Tray& tray, const Call& call) -> Result<void> {
                 auto visible = bool_arg(call, "visible");
                 if (!visible) return visible.error();
                 app_indicator_set_status(tray.indicator, visible.value()
                                                              ? APP_INDICATOR_STATUS_ACTIVE
                                                              : APP_INDICATOR_STATUS_PASSIVE);
                 return {};
               }))},
      {"tray.remove_by_id",
       handler(state,
               [](TrayState& s, const Call& call) -> Result<json> {
                 auto id = string_arg(call, "id");
                 if (!id) return id.error();
                 if (auto found = s.trays.find(id.value()); found != s.trays.end()) {
                   app_indicator_set_status(found->second->indicator, APP_INDICATOR_STATUS_PASSIVE);
                   s.trays.erase(found);
                 }
                 return json(nullptr);
               })},
  };
}

NamedHandlers tray_commands(TrayDeps deps) {
  return shell::plugins::as_handlers(tray_calls(std::move(deps)));
}

}  // namespace pellory::shell::gtk::plugins
