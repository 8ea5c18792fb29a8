#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <string>

#include "shell/commands.hpp"

namespace pellory::shell::gtk {

using Dispatch = std::function<void(std::function<void()>)>;

// A `Reply` over WebKit's script message reply. Answers may come from any thread; the reply
// reaches WebKit on the main thread, and only the first answer counts.
class ScriptReply final : public Reply {
 public:
  // `context` is the message's own script context, in which the answer value is made.
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context, Dispatch dispatch);
  ~ScriptReply() override;
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  void ok(nlohmann::ordered_json value) override;
  void ok_encoded(std::string json_text) override;
  void fail(std::string text) override;

 private:
  void on_main_thread(std::function<void(WebKitScriptMessageReply*, JSCContext*)> answer);

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  Dispatch dispatch_;
  std::atomic<bool> answered_{false};
};

}  // namespace pellory::shell::gtk
