#pragma once

#include <string_view>

namespace pellory::capture {

// The script world the capture script runs in: the page's own scripts share its document but
// not its globals, so they can neither see nor replace what it calls.
inline constexpr const char* kCaptureWorld = "pellory-capture";

// What the host runs in the capture world when a piece has arrived.
inline constexpr std::string_view kPieceTakenScript =
    "window.pelloryPieceTaken && window.pelloryPieceTaken();";

// The article reader can take tens of seconds over a page of several megabytes, so before it
// starts the capture script announces it with one navigation to this address; the host then
// waits for the reader rather than end the capture at its usual deadline, and answers with
// kReadingTakenScript.
inline constexpr std::string_view kReadingAddress = "pellory-capture://reading";
inline constexpr std::string_view kReadingTakenScript =
    "window.pelloryReadingTaken && window.pelloryReadingTaken();";

// Injected at document start into the top frame of every document a capture window loads. It
// waits until the length of the page's visible text has stopped changing (or 12 s have
// passed), then sends {url, html} as JSON, or, when the article reader was injected into its
// world before it, {url, article} with what the reader made of that HTML. The text is cut
// into pieces that each travel as one navigation to the capture scheme, which the window's
// navigation filter cancels and collects. Lone surrogates become U+FFFD and no surrogate pair
// is split, so every piece decodes as UTF-8.
//
// A navigation started before the previous one has reached the filter replaces it, and a
// piece of a few megabytes can take longer than any fixed gap on a busy machine. So each piece
// waits until the host says the previous one arrived (then CHUNK_GAP_MS more), and a piece the
// host has not taken after RESEND_MS is sent again.
inline constexpr std::string_view kCaptureScript = R"JS((() => {
  if (window.top !== window) return;
  const SCHEME = "pellory-capture";
  const CHUNK_CHARS = 400000;
  const CHUNK_GAP_MS = 40;
  const SETTLE_MS = 700;
  const POLL_MS = 250;
  const MAX_WAIT_MS = 12000;
  const THIN_PAGE_CHARS = 1000;
  const RESEND_MS = 3000;
  const doc = document;
  const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
  let sent = false;

  // A page handed over as HTML is shown from the host's own scheme, and the host names the
  // address it came from: its links resolve against that address, or against its own <base>
  // read relative to it, as they would have where it was fetched.
  const pageBase = () => {
    const address = window.pelloryPageAddress;
    if (typeof address !== "string") return doc.baseURI;
    const own = doc.querySelector("base[href]");
    if (!own) return address;
    try {
      const base = new URL(own.getAttribute("href"), address);
      return base.protocol === "data:" || base.protocol === "javascript:" ? address : base.href;
    } catch {
      return address;
    }
  };

  const textLength = () => (doc.body ? doc.body.innerText.length : 0);

  const send = (text) => {
    const pieces = [];
    for (let start = 0; start < text.length; ) {
      let end = Math.min(start + CHUNK_CHARS, text.length);
      const unit = text.charCodeAt(end);
      if (end < text.length && unit >= 0xdc00 && unit <= 0xdfff) end += 1;
      pieces.push(text.slice(start, end));
      start = end;
    }
    let next = 0;
    let resend = 0;
    const sendNext = () => {
      clearTimeout(resend);
      if (next >= pieces.length) return;
      const i = next;
      location.href = SCHEME + "://chunk/" + i + "/" + pieces.length + "/" + encodeURIComponent(pieces[i]);
      resend = setTimeout(sendNext, RESEND_MS);
    };
    window.pelloryPieceTaken = () => {
      clearTimeout(resend);
      next += 1;
      setTimeout(sendNext, CHUNK_GAP_MS);
    };
    sendNext();
  };

  // The reader starts once the host has taken the announcement: a navigation still pending
  // when the reader holds this page's thread would not leave until it is done.
  const announceReading = (read) => {
    let resend = 0;
    const announce = () => {
      location.href = SCHEME + "://reading";
      resend = setTimeout(announce, RESEND_MS);
    };
    window.pelloryReadingTaken = () => {
      clearTimeout(resend);
      window.pelloryReadingTaken = undefined;
      setTimeout(read, CHUNK_GAP_MS);
    };
    announce();
  };

  const finish = () => {
    if (sent) return;
    sent = true;
    const root = doc.documentElement;
    const html = root ? root.outerHTML : "";
    const extract = window.pelloryExtractArticle;
    const base = pageBase();
    if (!extract) {
      send(JSON.stringify({ url: base, html }).replace(loneSurrogate, "\uFFFD"));
      return;
    }
    announceReading(() =>
      extract(html.replace(loneSurrogate, "\uFFFD"), base).then(
        (article) => send(JSON.stringify({ url: base, article }).replace(loneSurrogate, "\uFFFD")),
        () => send(JSON.stringify({ url: base, article: { kind: "failed" } })),
      ),
    );
  };

  const settle = () => {
    const startedAt = Date.now();
    let lastLength = -1;
    let stableSince = startedAt;
    const poll = setInterval(() => {
      const at = Date.now();
      const length = textLength();
      if (length !== lastLength) {
        lastLength = length;
        stableSince = at;
      }
      const settled = length >= THIN_PAGE_CHARS && at - stableSince >= SETTLE_MS;
      if (settled || at - startedAt >= MAX_WAIT_MS) {
        clearInterval(poll);
        finish();
      }
    }, POLL_MS);
  };

  if (doc.readyState === "loading") {
    doc.addEventListener("DOMContentLoaded", settle, { once: true });
  } else {
    settle();
  }
})();
)JS";

}  // namespace pellory::capture
