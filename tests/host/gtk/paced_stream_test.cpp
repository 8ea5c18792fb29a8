#include "shell/gtk/paced_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellory::shell::gtk {
namespace {

using namespace std::chrono_literals;

GBytes* bytes_of(const std::string& text) {
  return g_bytes_new(text.data(), text.size());
}

// A page of `size` bytes that holds a NUL, so that nothing reads it as a C string.
std::string page_of(std::size_t size) {
  std::string page;
  for (std::size_t i = 0; page.size() < size; ++i)
    page += "<p>line " + std::to_string(i) + "</p>\n";
  page.resize(size);
  page[size / 2] = '\0';
  return page;
}

// One asynchronous read's answer, and whether it came after a pause.
struct Answer {
  gssize bytes = 0;
  bool paused = false;
  GError* error = nullptr;
};

// Reads the stream to its end as WebKit does, one asynchronous read of `read_size` at a time,
// running the main loop until each is answered.
struct Reader {
  Reader(GInputStream* read, std::size_t size, GCancellable* cancel = nullptr)
      : stream(read), read_size(size), cancellable(cancel) {}

  GInputStream* stream;
  std::size_t read_size;
  GCancellable* cancellable;
  std::string text;
  std::vector<Answer> answers;

  Answer read_one() {
    std::vector<char> buffer(read_size);
    bool done = false;
    Answer answer;
    struct Waiting {
      bool* done;
      Answer* answer;
    } waiting{&done, &answer};
    g_input_stream_read_async(
        stream, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* into = static_cast<Waiting*>(data);
          GSource* current = g_main_current_source();
          const char* name = current ? g_source_get_name(current) : nullptr;
          into->answer->paused = name && std::string(name) == kPauseSourceName;
          into->answer->bytes =
              g_input_stream_read_finish(G_INPUT_STREAM(source), result, &into->answer->error);
          *into->done = true;
        },
        &waiting);
    while (!done)
      g_main_context_iteration(nullptr, TRUE);
    if (answer.bytes > 0) text.append(buffer.data(), static_cast<std::size_t>(answer.bytes));
    answers.push_back(answer);
    return answer;
  }

  void read_all() {
    while (read_one().bytes > 0) {
    }
  }
};

TEST(PacedStreamTest, HandsOnEveryPartInOrderASliceAtATime) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    std::size_t page_size;
    std::size_t read_size;
    std::size_t slice_bytes;
  };
  for (const Case& c : {Case{100'000, 8192, 3 * 8192}, Case{100'000, 8192, 5000},
                        Case{50'000, 1000, 7777}, Case{10, 8192, 4096}, Case{0, 8192, 4096}}) {
    SCOPED_TRACE(testing::Message() << c.page_size << " bytes read " << c.read_size
                                    << " at a time, " << c.slice_bytes << " a slice");
    const std::string page = page_of(c.page_size);
    GBytes* head = bytes_of(mark);
    GBytes* body = bytes_of(page);
    auto stream = paced_stream({head, body}, Pace{c.slice_bytes, 1ms});
    g_bytes_unref(head);  // the stream keeps its own
    g_bytes_unref(body);

    Reader reader(stream.get(), c.read_size);
    reader.read_all();
    EXPECT_EQ(reader.text, mark + page);

    // A read is answered after a pause once the bytes since the last pause fill a slice;
    // the others are answered at once.
    std::size_t since_pause = 0;
    for (const Answer& answer : reader.answers) {
      ASSERT_EQ(answer.error, nullptr);
      since_pause += static_cast<std::size_t>(answer.bytes);
      EXPECT_EQ(answer.paused, answer.bytes > 0 && since_pause >= c.slice_bytes);
      if (answer.paused) since_pause = 0;
    }
    EXPECT_EQ(reader.answers.back().bytes, 0);
  }
}

TEST(PacedStreamTest, ACancelledReadFailsAsCancelledEvenDuringItsPause) {
  GBytes* body = bytes_of(page_of(20'000));
  auto stream = paced_stream({body}, Pace{8192, 1ms});
  g_bytes_unref(body);
  GCancellable* cancellable = g_cancellable_new();
  Reader reader(stream.get(), 8192, cancellable);

  // The first read fills the slice: its answer waits for the pause, and the cancel comes first.
  std::vector<char> buffer(8192);
  GError* error = nullptr;
  bool done = false;
  struct Waiting {
    bool* done;
    GError** error;
  } waiting{&done, &error};
  g_input_stream_read_async(
      stream.get(), buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* into = static_cast<Waiting*>(data);
        EXPECT_EQ(g_input_stream_read_finish(G_INPUT_STREAM(source), result, into->error), -1);
        *into->done = true;
      },
      &waiting);
  g_cancellable_cancel(cancellable);
  while (!done)
    g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
  g_clear_error(&error);

  // A read with the cancelled cancellable fails at once.
  const Answer next = reader.read_one();
  EXPECT_EQ(next.bytes, -1);
  EXPECT_TRUE(g_error_matches(next.error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
  g_clear_error(&reader.answers.back().error);
  g_object_unref(cancellable);
}

TEST(PacedStreamTest, ReadsThatWaitForNothingGetEverythingAtOnce) {
  const std::string page = page_of(30'000);
  GBytes* body = bytes_of(page);
  auto stream = paced_stream({body}, Pace{1024, 1ms});
  g_bytes_unref(body);
  std::string text;
  std::vector<char> buffer(4096);
  for (;;) {
    const gssize got =
        g_input_stream_read(stream.get(), buffer.data(), buffer.size(), nullptr, nullptr);
    ASSERT_GE(got, 0);
    if (got == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  EXPECT_EQ(text, page);
  EXPECT_TRUE(g_input_stream_close(stream.get(), nullptr, nullptr));
}

}  // namespace
}  // namespace pellory::shell::gtk
