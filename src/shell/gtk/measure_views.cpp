// Measuring windows over WebKitGTK: hidden document views (document_views.hpp) whose page, the
// measuring page, measures one file at a time. Its page asks for its job, says it is at work,
// and sends its answer or why the file could not be measured. It reads the job's file from its
// own origin; a recording it also plays, from a loopback address of the measuring views' own
// (the media engine reads no other scheme), for as long as the job is its.
#include "measuring/measure_views.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "measuring/document_measuring.hpp"
#include "measuring/measured_answer.hpp"
#include "platform/linux/file_calls.hpp"
#include "shell/gtk/document_views.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/plugins/media_server.hpp"
#include "shell/gtk/script_text.hpp"

namespace pellory::measuring {

namespace {

using shell::gtk::bounded_text_property;
using shell::gtk::BoundedText;
using shell::gtk::count_property;
using shell::gtk::kind_property;

// What the page sent, or nothing for a message of no kind it has. An answer of more bytes than
// any answer taken is refused before it is copied out of the script's value.
std::optional<PageMessage> page_message(JSCValue* message) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  const auto kind = kind_property(message);
  if (!kind) return std::nullopt;
  PageMessage heard;
  heard.job = count_property(message, "job");
  if (*kind == "ready") {
    heard.kind = PageMessage::Kind::kReady;
  } else if (*kind == "progress") {
    heard.kind = PageMessage::Kind::kProgress;
  } else if (*kind == "result" || *kind == "failure") {
    heard.kind = *kind == "result" ? PageMessage::Kind::kResult : PageMessage::Kind::kFailure;
    auto text = bounded_text_property(message, "text", kMaxAnswerBytes);
    if (text.kind == BoundedText::Kind::kTooLarge) {
      heard.kind = PageMessage::Kind::kFailure;
      heard.text = answer_too_large_text();
      return heard;
    }
    heard.text = std::move(text.text);
  } else {
    return std::nullopt;
  }
  return heard;
}

class GtkMeasureView final : public MeasureView, private shell::gtk::DocumentPageView {
 public:
  GtkMeasureView(const shell::Context& context, shell::MemoryLimit limit,
                 shell::gtk::plugins::HostedMedia& media, MeasureViews::MessageSink heard,
                 MeasureViews::EndSink ended)
      : DocumentPageView(context, limit, kMeasurePage, kMeasureHandlerName,
                         shell::gtk::ViewMedia::kPlays),
        media_(media),
        heard_(std::move(heard)),
        ended_(std::move(ended)) {}

  ~GtkMeasureView() override { withdraw(); }

  // The page gets its job when it asks for one, with the address of the job's file, which is
  // served to this view's page alone, and its size; a recording also with the address its media
  // engine plays it from.
  void hand(const JobOrder& job, JobFile file) override {
    withdraw();
    const std::uint64_t size = file.size;
    nlohmann::json order{{"id", job.id},
                         {"type", job.request.type},
                         {"what", want_name(job.request.want)},
                         {"size", size}};
    if (is_recording(job.request.type) && plays_media()) {
      // Without one the page measures the recording by what it says of itself.
      if (auto played = offer(file, job.request.path)) order["media"] = played_ = *played;
    }
    order["url"] = serve(std::move(file));
    give(order.dump());
  }

  std::optional<std::uint64_t> resident_bytes() const override {
    return DocumentPageView::resident_bytes();
  }

 private:
  void heard(JSCValue* message) override {
    auto page = page_message(message);
    if (!page) return;
    // The sink may end the view: copy it and touch nothing after.
    const MeasureViews::MessageSink sink = heard_;
    sink(std::move(*page));
  }

  void ended(ProcessEnd end) override {
    const MeasureViews::EndSink sink = ended_;
    sink(end);
  }

  // The job's file on the measuring views' loopback server, from a descriptor of its own.
  std::optional<std::string> offer(const JobFile& file, const std::string& name) {
    auto copy = platform::duplicate(file.fd.get());
    if (!copy) return std::nullopt;
    auto offered = media_.offer(std::move(copy.value), name);
    if (!offered) {
      std::fprintf(stderr, "pellory: a recording could not be offered to its measuring: %s\n",
                   offered.error().message.c_str());
      return std::nullopt;
    }
    return std::move(offered).value();
  }

  // The last job's recording stops answering: a page's media engine plays only its job's.
  void withdraw() {
    if (!played_.empty()) media_.withdraw(std::exchange(played_, {}));
  }

  shell::gtk::plugins::HostedMedia& media_;
  std::string played_;  // the address of the recording the page plays, if any
  MeasureViews::MessageSink heard_;
  MeasureViews::EndSink ended_;
};

class GtkMeasureViews final : public MeasureViews {
 public:
  GtkMeasureViews(const shell::Context& context, shell::MemoryLimit limit)
      : context_(context),
        limit_(limit),
        media_(shell::gtk::plugins::create_hosted_media(context.identity.app_origin)) {}

  Result<std::unique_ptr<MeasureView>> open(MessageSink heard, EndSink ended) override {
    return std::unique_ptr<MeasureView>(
        new GtkMeasureView(context_, limit_, *media_, std::move(heard), std::move(ended)));
  }

  void after(std::chrono::milliseconds delay, std::function<void()> work) override {
    shell::gtk::run_after(delay, std::move(work));
  }

 private:
  const shell::Context& context_;  // alive for the run, as the shell's
  shell::MemoryLimit limit_;
  // The recordings being measured, on a server apart from the one the windows play from: the
  // measuring takes none of the places the user's player needs.
  std::unique_ptr<shell::gtk::plugins::HostedMedia> media_;
};

}  // namespace

std::unique_ptr<MeasureViews> create_measure_views(const shell::Context& context,
                                                   shell::MemoryLimit limit) {
  return std::make_unique<GtkMeasureViews>(context, limit);
}

}  // namespace pellory::measuring
