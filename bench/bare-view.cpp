// A bare WebKitGTK window with none of the application: one web view, WebKit's default
// settings (but file access for the page), the page given on the command line. It is the floor the
// real window is measured against. Each line read on standard input is the body of an async
// function run in the page; its result is written to standard output as one line of JSON (or
// {"error": text}). Run: pellory_bench_bare_view file:///path/page.html [width height]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Bench {
  WebKitWebView* view = nullptr;
};

void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void on_script_done(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value == nullptr) {
    std::string text = error ? error->message : "the script failed";
    if (error) g_error_free(error);
    gchar* quoted = g_strescape(text.c_str(), nullptr);
    print_line(std::string("{\"error\":\"") + quoted + "\"}");
    g_free(quoted);
    return;
  }
  gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  print_line(json ? json : "null");
  g_free(json);
  g_object_unref(value);
}

gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
  auto* bench = static_cast<Bench*>(data);
  if (condition & (G_IO_HUP | G_IO_ERR)) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  gchar* line = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (status == G_IO_STATUS_NORMAL && line != nullptr) {
    webkit_web_view_call_async_javascript_function(bench->view, line, -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_script_done, nullptr);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL [width height]\n", argv[0]);
    return 2;
  }
  const int width = argc > 3 ? std::atoi(argv[2]) : 1280;
  const int height = argc > 3 ? std::atoi(argv[3]) : 800;

  Bench bench;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare view");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  bench.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  // The page reads its pointer image beside it and draws it into a canvas; nothing else
  // differs from WebKit's defaults.
  WebKitSettings* settings = webkit_web_view_get_settings(bench.view);
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bench.view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(bench.view, argv[1]);
  gtk_widget_show_all(window);

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &bench);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
