// Reading windows over WebKitGTK: hidden document views (document_views.hpp) whose page, the
// document page, reads one document at a time for the reader. Its page asks for its next order,
// says it is at work while a document is open, and sends each answer or why there is none.
#include "measuring/reading_views.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "measuring/reader_documents.hpp"
#include "shell/gtk/document_views.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/script_text.hpp"

namespace pellory::measuring {

namespace {

using shell::gtk::bounded_text_property;
using shell::gtk::BoundedText;
using shell::gtk::count_property;
using shell::gtk::GObjectPtr;
using shell::gtk::kind_property;

bool boolean_property(JSCValue* message, const char* name) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(message, name));
  return value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
}

// What the page sent, or nothing for a message of no kind it has. An answer of more bytes than
// any answer taken is refused before it is copied out of the script's value.
std::optional<DocumentMessage> document_message(JSCValue* message) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  const auto kind = kind_property(message);
  if (!kind) return std::nullopt;
  DocumentMessage heard;
  heard.session = count_property(message, "session");
  if (*kind == "ready") {
    heard.kind = DocumentMessage::Kind::kReady;
  } else if (*kind == "beat") {
    heard.kind = DocumentMessage::Kind::kBeat;
  } else if (*kind == "started") {
    heard.kind = DocumentMessage::Kind::kStarted;
    heard.id = count_property(message, "id");
  } else if (*kind == "answer") {
    heard.kind = DocumentMessage::Kind::kAnswer;
    heard.id = count_property(message, "id");
    heard.ok = boolean_property(message, "ok");
    auto text = bounded_text_property(message, "text", kMaxReadingAnswerBytes);
    if (text.kind == BoundedText::Kind::kTooLarge) {
      heard.ok = false;
      heard.text = reading_answer_too_large_text();
      return heard;
    }
    heard.text = std::move(text.text);
  } else {
    return std::nullopt;
  }
  return heard;
}

class GtkReadingView final : public ReadingView, private shell::gtk::DocumentPageView {
 public:
  GtkReadingView(const shell::Context& context, shell::MemoryLimit limit,
                 ReadingViews::MessageSink heard, ReadingViews::EndSink ended)
      : DocumentPageView(context, limit, kDocumentPage, kDocumentHandlerName),
        heard_(std::move(heard)),
        ended_(std::move(ended)) {}

  std::string serve(JobFile file) override { return DocumentPageView::serve(std::move(file)); }
  void give(std::string order) override { DocumentPageView::give(std::move(order)); }
  std::optional<std::uint64_t> resident_bytes() const override {
    return DocumentPageView::resident_bytes();
  }

 private:
  void heard(JSCValue* message) override {
    auto page = document_message(message);
    if (!page) return;
    // The sink may end the view: copy it and touch nothing after.
    const ReadingViews::MessageSink sink = heard_;
    sink(std::move(*page));
  }

  void ended(ProcessEnd end) override {
    const ReadingViews::EndSink sink = ended_;
    sink(end);
  }

  ReadingViews::MessageSink heard_;
  ReadingViews::EndSink ended_;
};

class GtkReadingViews final : public ReadingViews {
 public:
  GtkReadingViews(const shell::Context& context, shell::MemoryLimit limit)
      : context_(context), limit_(limit) {}

  Result<std::unique_ptr<ReadingView>> open(MessageSink heard, EndSink ended) override {
    return std::unique_ptr<ReadingView>(
        new GtkReadingView(context_, limit_, std::move(heard), std::move(ended)));
  }

  void after(std::chrono::milliseconds delay, std::function<void()> work) override {
    shell::gtk::run_after(delay, std::move(work));
  }

 private:
  const shell::Context& context_;  // alive for the run, as the shell's
  shell::MemoryLimit limit_;
};

}  // namespace

std::unique_ptr<ReadingViews> create_reading_views(const shell::Context& context,
                                                   shell::MemoryLimit limit) {
  return std::make_unique<GtkReadingViews>(context, limit);
}

}  // namespace pellory::measuring
