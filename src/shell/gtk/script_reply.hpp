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
//
// WebKit's reply carries either a script value or an error text. A value would have to be made
// here, in a script context of WebKit's that it may let go and replace while the call waits;
// so every answer goes as the text, marked as an answer or a failure (`answer_text`,
// `failure_text`), and the page's internals script reads it back. No script value made by
// the host ever crosses into WebKit.
class ScriptReply final : public Reply {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, Dispatch dispatch);
  ~ScriptReply() override;
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  void ok(nlohmann::ordered_json value) override;
  void ok_encoded(std::string json_text) override;
  void fail(std::string text) override;

 private:
  void send(std::string text);

  WebKitScriptMessageReply* reply_;
  Dispatch dispatch_;
  std::atomic<bool> answered_{false};
};

}  // namespace pellory::shell::gtk
