// The folder picker, message dialogs and tray on a real display (run under Xvfb). A timer on the
// main loop plays the user: it finds the dialog that is up and answers it.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "shell/gtk/plugins/main_thread.hpp"
#include "shell/gtk/plugins/plugins_gtk.hpp"
#include "temp_folder.hpp"

namespace pellory::shell::gtk::plugins {
namespace {

// Longer than any dialog takes to appear; a test that waits this long has failed.
constexpr guint kGiveUpSeconds = 20;
constexpr guint kPollMs = 50;
// Time the file chooser takes to show a folder it was sent to.
constexpr guint kFolderLoadMs = 500;

// The first visible toplevel dialog, if one is up.
GtkDialog* visible_dialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkDialog* found = nullptr;
  for (GList* at = windows; at && !found; at = at->next) {
    if (GTK_IS_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data))) {
      found = GTK_DIALOG(at->data);
    }
  }
  g_list_free(windows);
  return found;
}

// Polls the main loop until a dialog is up, then lets `answer` close it.
void answer_next_dialog(std::function<void(GtkDialog*)> answer) {
  auto* held = new std::function<void(GtkDialog*)>(std::move(answer));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kPollMs,
      [](gpointer data) -> gboolean {
        GtkDialog* dialog = visible_dialog();
        if (!dialog) return G_SOURCE_CONTINUE;
        (*static_cast<std::function<void(GtkDialog*)>*>(data))(dialog);
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void(GtkDialog*)>*>(data); });
}

// Runs the main loop until `done` is true or the time is up.
void spin_until(const std::function<bool()>& done) {
  const gint64 give_up = g_get_monotonic_time() + kGiveUpSeconds * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < give_up)
    g_main_context_iteration(nullptr, FALSE);
}

class OnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    // The default context is ours while a test runs, as it is the shell's while its loop runs.
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  }
  void TearDown() override {
    if (g_main_context_is_owner(g_main_context_default())) {
      g_main_context_release(g_main_context_default());
    }
  }

  WindowLookup no_windows = [](std::string_view) -> GtkWindow* { return nullptr; };
};

TEST_F(OnDisplay, FolderPickerCalledOffTheMainThreadAnswersFromTheDialog) {
  testing::TempFolder folder;
  auto picker = create_folder_picker(no_windows);
  answer_next_dialog([&](GtkDialog* dialog) {
    // The chooser loads a folder asynchronously; the choice is accepted once it has.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.path().c_str());
    g_timeout_add(
        kFolderLoadMs,
        [](gpointer shown) {
          gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_ACCEPT);
          return G_SOURCE_REMOVE;
        },
        dialog);
  });
  std::optional<FolderPicker::Picked> answer;
  std::thread asker([&] {
    picker->pick_folder("main", "Choose", folder.path().parent_path(),
                        [&answer](FolderPicker::Picked picked) {
                          EXPECT_TRUE(on_main_thread());
                          answer = std::move(picked);
                        });
  });
  asker.join();  // asking returns at once; the dialog runs on the main loop
  spin_until([&] { return answer.has_value(); });
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok()) << answer->error().message;
  ASSERT_TRUE(answer->value().has_value());
  EXPECT_EQ(*answer->value(), folder.path());
}

TEST_F(OnDisplay, FolderPickerClosedWithoutAChoiceAnswersNothing) {
  auto picker = create_folder_picker(no_windows);
  answer_next_dialog([](GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL); });
  std::optional<FolderPicker::Picked> picked;
  picker->pick_folder("main", "Choose", std::nullopt,
                      [&picked](FolderPicker::Picked answer) { picked = std::move(answer); });
  EXPECT_FALSE(picked.has_value()) << "the main thread never waits for the user";
  spin_until([&] { return picked.has_value(); });
  ASSERT_TRUE(picked.has_value() && picked->ok());
  EXPECT_FALSE(picked->value().has_value());
}

TEST_F(OnDisplay, AskRunsTheFirstChoiceOnlyWhenChosen) {
  auto dialogs = create_dialogs(no_windows);
  for (const bool choose_first : {true, false}) {
    bool ran = false;
    bool closed = false;
    dialogs->ask({"Title", "Message", "Move", "Not Now"}, [&] { ran = true; });
    answer_next_dialog([&](GtkDialog* dialog) {
      gtk_dialog_response(dialog, choose_first ? 1 : 2);
      closed = true;
    });
    spin_until([&] { return closed && !visible_dialog(); });
    EXPECT_EQ(ran, choose_first);
  }
}

struct Answer {
  std::optional<nlohmann::json> value;
  std::optional<std::string> error;
};

class RecordingReply final : public Reply {
 public:
  explicit RecordingReply(Answer& answer) : answer_(answer) {}
  void ok(nlohmann::ordered_json value) override { answer_.value = std::move(value); }
  void fail(std::string text) override { answer_.error = std::move(text); }

 private:
  Answer& answer_;
};

// Any bytes do: the indicator only reads the file by name.
constexpr std::uint8_t kIconBytes[] = {0x89, 'P', 'N', 'G'};
constexpr std::span<const std::uint8_t> kIconPng(kIconBytes);

// Activates the menu item with this label in any menu of ours; false when there is none.
bool activate_menu_item(const std::string& text) {
  GList* windows = gtk_window_list_toplevels();
  bool activated = false;
  for (GList* at = windows; at && !activated; at = at->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(at->data));
    if (!child || !GTK_IS_MENU(child)) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* item = items; item && !activated; item = item->next) {
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item->data));
      if (label && text == label) {
        gtk_menu_item_activate(GTK_MENU_ITEM(item->data));
        activated = true;
      }
    }
    g_list_free(items);
  }
  g_list_free(windows);
  return activated;
}

TEST_F(OnDisplay, TrayMenuChoicesReachTheWindowThatMadeTheTray) {
  struct Sent {
    std::string label, event;
    nlohmann::json payload;
  };
  std::vector<Sent> sent;
  std::map<std::string, shell::plugins::PluginCall> tray;
  testing::TempFolder icons;
  bool heard = true;
  int quits = 0;
  std::vector<std::string> unless_answered;
  TrayDeps deps{[&](std::string_view label, std::string_view event, nlohmann::json payload) {
                  sent.push_back({std::string(label), std::string(event), std::move(payload)});
                  return heard;
                },
                kIconPng, icons.path() / "not" / "made" / "yet", [&] { ++quits; },
                [&](std::string_view label) { unless_answered.emplace_back(label); }};
  for (auto& command : tray_calls(std::move(deps)))
    tray.emplace(command.name, std::move(command.call));
  auto call = [&](const std::string& command, nlohmann::json args,
                  const std::string& window = "main") {
    Answer answer;
    Call message;
    message.command = command;
    message.window_label = window;
    message.args = std::move(args);
    tray.at(command)(message, std::make_shared<RecordingReply>(answer));
    return answer;
  };
  const nlohmann::json menu = nlohmann::json::array(
      {{{"id", "show"}, {"text", "Show Pellory"}}, {{"id", "quit"}, {"text", "Quit"}}});
  EXPECT_EQ(call("tray.new", {{"id", "main-tray"}, {"title", "Pellory"}, {"menu", menu}}).value,
            "main-tray");
  // Ids are unique; the window that made the tray makes it anew when its page is loaded again.
  EXPECT_TRUE(call("tray.new", {{"id", "main-tray"}}, "card-1").error);
  EXPECT_EQ(call("tray.new", {{"id", "main-tray"}, {"menu", menu}}).value, "main-tray");
  EXPECT_EQ(call("tray.set_menu", {{"id", "main-tray"}, {"menu", {{{"id", 1}}}}}).error,
            "command tray.set_menu: argument `menu[0].id` must be a string of at most 4096 bytes");
  EXPECT_EQ(call("tray.new", {{"id", "other-tray"}, {"menu", {"quit"}}}).error,
            "command tray.new: argument `menu[0]` must be an object");
  EXPECT_TRUE(call("tray.set_tooltip", {{"id", "main-tray"}, {"tooltip", "Pellory"}}).value);

  ASSERT_TRUE(activate_menu_item("Quit"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].label, "main");
  EXPECT_EQ(sent[0].event, kTrayMenuEvent);
  EXPECT_EQ(sent[0].payload, (nlohmann::json{{"trayId", "main-tray"}, {"itemId", "quit"}}));
  EXPECT_EQ(quits, 0);  // the page heard it and quits itself, saving first, unless it is stuck
  EXPECT_EQ(unless_answered, std::vector<std::string>{"main"});

  // While the window's page is gone, its Quit ends the application here; other items wait.
  heard = false;
  ASSERT_TRUE(activate_menu_item("Show Pellory"));
  EXPECT_EQ(quits, 0);
  ASSERT_TRUE(activate_menu_item("Quit"));
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(unless_answered.size(), 1u);

  // The window icon went where the indicator reads it, in a folder made for it.
  EXPECT_TRUE(
      std::filesystem::is_regular_file(icons.path() / "not" / "made" / "yet" / "pellory-tray.png"));

  EXPECT_TRUE(call("tray.remove_by_id", {{"id", "main-tray"}}).value);
  EXPECT_TRUE(call("tray.set_visible", {{"id", "main-tray"}, {"visible", false}}).error);
}

// A file manager on the session bus that takes ShowItems calls and never answers them.
constexpr const char* kSilentFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/>"
    "</method></interface></node>";

struct SilentFileManager {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kSilentFileManagerXml, nullptr);
  std::vector<GDBusMethodInvocation*> unanswered;
  bool owned = false;
  guint owner = 0;

  SilentFileManager() {
    owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1",
                           G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name, nullptr, this, nullptr);
  }
  ~SilentFileManager() {
    g_bus_unown_name(owner);
    for (auto* invocation : unanswered)
      g_object_unref(invocation);
    g_dbus_node_info_unref(node);
  }

  static void on_bus(GDBusConnection* bus, const gchar*, gpointer data) {
    static const GDBusInterfaceVTable kVTable{
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer self) {
          static_cast<SilentFileManager*>(self)->unanswered.push_back(
              G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
        },
        nullptr,
        nullptr,
        {}};
    auto* self = static_cast<SilentFileManager*>(data);
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                      self->node->interfaces[0], &kVTable, self, nullptr, nullptr);
  }
  static void on_name(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<SilentFileManager*>(data)->owned = true;
  }
};

// The window keeps drawing while the file manager keeps us waiting; the reveal then falls back
// to opening the folder and answers.
TEST_F(OnDisplay, RevealWithAFileManagerThatNeverAnswersLeavesTheLoopRunning) {
  SilentFileManager manager;
  spin_until([&] { return manager.owned; });
  ASSERT_TRUE(manager.owned) << "no session bus";
  testing::TempFolder folder;
  auto opener = create_opener();
  std::optional<Result<void>> answer;
  opener->reveal(folder.path() / "item.md", [&answer](Result<void> done) { answer = done; });
  EXPECT_FALSE(answer.has_value()) << "the call returned before the file manager answered";
  int ticks = 0;
  const guint ticker = g_timeout_add(
      50,
      [](gpointer count) -> gboolean {
        ++*static_cast<int*>(count);
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  spin_until([&] { return answer.has_value(); });
  g_source_remove(ticker);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(manager.unanswered.size(), 1u);
  EXPECT_GT(ticks, 20) << "the loop ran all the while";
}

}  // namespace
}  // namespace pellory::shell::gtk::plugins
