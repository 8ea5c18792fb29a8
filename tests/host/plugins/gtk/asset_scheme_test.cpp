// The asset scheme inside a real WebKitGTK web view (run under Xvfb): a page of a secure,
// CORS-enabled app scheme fetches granted files, byte ranges and refused paths, and the reads
// keep pace with what the page takes, whatever else the process holds.

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scope_fixture.hpp"
#include "shell/gtk/plugins/plugins_gtk.hpp"
#include "shell/plugins/asset_protocol.hpp"

namespace pellory::shell::gtk::plugins {
namespace {

using testing::ScopeFixture;

constexpr const char* kPageScheme = "pellory";
constexpr const char* kPageOrigin = "pellory://localhost";
// Pages of another origin in the same web context, such as one the view was led to.
constexpr const char* kForeignScheme = "foreign";
// A page load or a script that takes longer has failed.
constexpr guint kWaitSeconds = 20;
// A script that reads tens of megabytes on a busy machine may take longer.
constexpr guint kLongWaitSeconds = 90;
constexpr std::uint64_t kMiB = 1024 * 1024;

// The bytes this process has read from files so far (its "rchar"), every thread's together.
std::uint64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string field;
  std::uint64_t value = 0;
  while (io >> field >> value) {
    if (field == "rchar:") return value;
  }
  return 0;
}

void serve_blank_page(WebKitURISchemeRequest* request, gpointer) {
  static constexpr char kPage[] = "<!doctype html><title>t</title>";
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

class AssetSchemeInWebView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    context_ = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context_, kPageScheme, serve_blank_page, nullptr,
                                           nullptr);
    webkit_web_context_register_uri_scheme(context_, kForeignScheme, serve_blank_page, nullptr,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
    register_asset_scheme(context_, fixture_.scope, kPageOrigin);
    view_ = WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr)));
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), loop_);
    webkit_web_view_load_uri(view_, (std::string(kPageOrigin) + "/").c_str());
    wait();
  }

  void TearDown() override {
    if (view_) g_object_unref(view_);
    if (context_) g_object_unref(context_);
    if (loop_) g_main_loop_unref(loop_);
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer loop) {
    if (event == WEBKIT_LOAD_FINISHED) g_main_loop_quit(static_cast<GMainLoop*>(loop));
  }

  void wait(guint seconds = kWaitSeconds) {
    const guint timer = g_timeout_add_seconds(
        seconds,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    g_main_loop_run(loop_);
    g_source_remove(timer);
  }

  struct Eval {
    GMainLoop* loop;
    std::string result;
  };

  // Runs the body of an async function in the page; its answer as text.
  std::string run(const std::string& body, guint seconds = kWaitSeconds) {
    Eval eval{loop_, "(timed out)"};
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* pending = static_cast<Eval*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          if (value) {
            char* text = jsc_value_to_string(value);
            pending->result = text;
            g_free(text);
            g_object_unref(value);
          } else {
            pending->result = std::string("error: ") + (error ? error->message : "?");
            if (error) g_error_free(error);
          }
          g_main_loop_quit(pending->loop);
        },
        &eval);
    wait(seconds);
    return eval.result;
  }

  // The asset address of a file of `bytes` (zeros) in the granted folder.
  std::string large_file(const std::string& name, std::uint64_t bytes) {
    testing::write_file(fixture_.data() / name, "");
    std::filesystem::resize_file(fixture_.data() / name, bytes);
    return std::string(shell::plugins::kAssetOrigin) + fixture_.at("data/" + name);
  }

  std::string fetch(const std::string& relative, const std::string& range = "") {
    const std::string url = std::string(shell::plugins::kAssetOrigin) + fixture_.at(relative);
    const std::string init = range.empty() ? "{}" : "{headers: {Range: '" + range + "'}}";
    return run("try { const r = await fetch('" + url + "', " + init +
               "); return r.status + ' ' + r.headers.get('content-type') + ' ' +"
               " r.headers.get('content-range') + ' ' + (await r.text()); }"
               " catch (e) { return 'failed'; }");
  }

  ScopeFixture fixture_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GMainLoop* loop_ = nullptr;
};

TEST_F(AssetSchemeInWebView, PagesFetchGrantedFilesWithTheirTypes) {
  EXPECT_EQ(run("return String(window.isSecureContext) + ' ' + location.origin;"),
            "true pellory://localhost");
  EXPECT_EQ(fetch("data/a.txt"), "200 text/plain null inside");
  EXPECT_EQ(fetch("data/.hidden/x.txt"), "200 text/plain null dotted folder");
}

TEST_F(AssetSchemeInWebView, WholeFilesStreamToTheirEnd) {
  constexpr std::size_t kSize = 3 * 1024 * 1024 + 7;  // larger than any one read of the stream
  testing::write_file(fixture_.data() / "big.bin", std::string(kSize, 'z'));
  const std::string url = std::string(shell::plugins::kAssetOrigin) + fixture_.at("data/big.bin");
  EXPECT_EQ(run("const r = await fetch('" + url +
                "'); return r.headers.get('content-length') + ' ' +"
                " (await r.arrayBuffer()).byteLength;"),
            std::to_string(kSize) + " " + std::to_string(kSize));
}

TEST_F(AssetSchemeInWebView, RangesAreAnsweredWithPartialContent) {
  EXPECT_EQ(fetch("data/a.txt", "bytes=1-3"), "206 text/plain bytes 1-3/6 nsi");
  EXPECT_EQ(fetch("data/a.txt", "bytes=9-").substr(0, 4), "416 ");
}

TEST_F(AssetSchemeInWebView, PathsOutsideTheScopeAreRefused) {
  for (const char* path : {"outside/secret.txt", "data/link-out", "data-sibling/x.txt"}) {
    const std::string answer = fetch(path);
    EXPECT_TRUE(answer == "failed" || answer.starts_with("403 ")) << path << ": " << answer;
    EXPECT_EQ(answer.find("classified"), std::string::npos) << path;
  }
}

TEST_F(AssetSchemeInWebView, ManyParallelRangesAllComplete) {
  // More requests at once than answers are served at once: the rest wait their turn.
  constexpr int kRequests = 3 * static_cast<int>(shell::plugins::kMaxAnswersAtOnce);
  std::string content;
  for (int i = 0; i < kRequests; ++i)
    content += std::string(1000, static_cast<char>('a' + i % 26));
  testing::write_file(fixture_.data() / "media.bin", content);
  const std::string url = std::string(shell::plugins::kAssetOrigin) + fixture_.at("data/media.bin");
  EXPECT_EQ(run("const parts = await Promise.all(Array.from({length: " + std::to_string(kRequests) +
                "}, async (_, i) => { const r = await fetch('" + url +
                "', {headers: {Range: `bytes=${i * 1000}-${i * 1000 + 999}`}});"
                " const t = await r.text(); return r.status === 206 && t.length === 1000 &&"
                " t === t[0].repeat(1000) && t[0] === String.fromCharCode(97 + i % 26); }));"
                " return parts.filter(Boolean).length;"),
            std::to_string(kRequests));
}

TEST_F(AssetSchemeInWebView, ReadsWaitWhileThePageTakesNothingOfWhatWasSent) {
  constexpr int kRanges = 8;
  constexpr std::uint64_t kRangeBytes = 16 * kMiB;
  // Far fewer than the ranges hold, far more than the reads may have on their way.
  constexpr std::uint64_t kBound = 48 * kMiB;
  const std::string url = large_file("film.bin", kRanges * kRangeBytes);
  // The page says when it stops taking anything: its thread is then busy for a few seconds.
  std::uint64_t read_when_busy = 0;
  WebKitUserContentManager* scripts = webkit_web_view_get_user_content_manager(view_);
  webkit_user_content_manager_register_script_message_handler(scripts, "busy");
  g_signal_connect(scripts, "script-message-received::busy",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer read) {
                     *static_cast<std::uint64_t*>(read) = bytes_read_so_far();
                   }),
                   &read_when_busy);
  const std::string answer =
      run("const answers = await Promise.all(Array.from({length: " + std::to_string(kRanges) +
              "}, (_, i) => fetch('" + url + "', {headers: {Range: `bytes=${i * " +
              std::to_string(kRangeBytes) + "}-${(i + 1) * " + std::to_string(kRangeBytes) +
              " - 1}`}})));"
              " window.webkit.messageHandlers.busy.postMessage(0);"
              " const end = Date.now() + 3000; while (Date.now() < end) {}"
              " for (const a of answers) a.body.cancel(); return 'done';",
          kLongWaitSeconds);
  const std::uint64_t read_after = bytes_read_so_far();
  ASSERT_EQ(answer, "done");
  ASSERT_GT(read_when_busy, 0u) << "the page's message never came";
  EXPECT_LT(read_after - read_when_busy, kBound)
      << "read while the page was busy: " << (read_after - read_when_busy) / kMiB << " MiB";
}

TEST_F(AssetSchemeInWebView, MemoryTheProcessHoldsElsewhereDoesNotSlowTheReads) {
  constexpr std::uint64_t kSize = 64 * kMiB;
  const std::string url = large_file("book.bin", kSize);
  ASSERT_EQ(run("const answer = await fetch('" + url +
                "'); window.reader = answer.body.getReader();"
                " window.got = (await window.reader.read()).value.length; return 'reading';"),
            "reading");
  // The process grows by far more than the reads may have on their way, and holds it.
  std::vector<char> held(kSize, 1);
  EXPECT_EQ(run("for (;;) { const { done, value } = await window.reader.read(); if (done) break;"
                " window.got += value.length; } return String(window.got);",
                kLongWaitSeconds),
            std::to_string(kSize));
  EXPECT_EQ(held[kSize / 2], 1);
}

TEST_F(AssetSchemeInWebView, ImagesLoadOnlyIntoOurOwnPages) {
  // A 1x1 PNG: an image element tells a loaded file from a refused one, without CORS.
  static constexpr unsigned char kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9C, 0x63, 0xF8, 0xFF, 0xFF, 0x3F, 0x00, 0x05, 0xFE, 0x02, 0xFE, 0xA7, 0x35, 0x81,
      0x84, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  testing::write_file(fixture_.data() / "dot.png",
                      std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
  const std::string url = std::string(shell::plugins::kAssetOrigin) + fixture_.at("data/dot.png");
  const std::string load =
      "return await new Promise((resolve) => { const image = new Image();"
      " image.onload = () => resolve('loaded');"
      " image.onerror = () => resolve('refused');"
      " image.src = '" +
      url + "?' + Math.random(); });";  // a fresh address each time: never from the cache
  EXPECT_EQ(run(load), "loaded");

  webkit_web_view_load_uri(view_, (std::string(kForeignScheme) + "://localhost/").c_str());
  wait();
  EXPECT_EQ(run(load), "refused");
}

}  // namespace
}  // namespace pellory::shell::gtk::plugins
