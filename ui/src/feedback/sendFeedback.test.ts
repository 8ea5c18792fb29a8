import { describe, expect, it } from "vitest";
import type { FetchOptions, Fetcher } from "../services/webFetcher";
import {
  FeedbackFailure,
  feedbackFailureTexts,
  sendFeedback,
  type FeedbackFields,
} from "./sendFeedback";

const fields: FeedbackFields = {
  category: "idea",
  message: "  Let me group cards by colour.  ",
  replyEmail: "",
  diagnostics: { version: "0.4.3", platform: "Linux", theme: "paper" },
};

interface Sent {
  url: string;
  options?: FetchOptions;
}

/** A fetcher that records the request and answers as given, or fails with the given error. */
function fakeFetcher(answer: Response | Error, sent: Sent[] = []): Fetcher {
  return async (url, options) => {
    sent.push({ url, options });
    if (answer instanceof Error) throw answer;
    return answer;
  };
}

const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

describe("sendFeedback", () => {
  it("posts the record, product first and trimmed, to the service's feedback path", async () => {
    const sent: Sent[] = [];
    await sendFeedback(fields, fakeFetcher(new Response(null, { status: 204 }), sent), "http://s");
    expect(sent).toHaveLength(1);
    expect(sent[0].url).toBe("http://s/v1/feedback");
    expect(sent[0].options?.method).toBe("POST");
    expect(sent[0].options?.headers).toEqual({ "Content-Type": "application/json" });
    const body = sent[0].options?.body ?? "";
    expect(Object.keys(JSON.parse(body))).toEqual([
      "product",
      "category",
      "message",
      "replyEmail",
      "diagnostics",
    ]);
    // An empty address goes as an empty text, not as a missing key.
    expect(JSON.parse(body)).toEqual({
      product: "hollowmere",
      category: "idea",
      message: "Let me group cards by colour.",
      replyEmail: "",
      diagnostics: { version: "0.4.3", platform: "Linux", theme: "paper" },
    });
  });

  it("never sends more of the message than the service reads", async () => {
    const sent: Sent[] = [];
    const long = { ...fields, message: "x".repeat(6000) };
    await sendFeedback(long, fakeFetcher(new Response("", { status: 200 }), sent), "http://s");
    expect(JSON.parse(sent[0].options?.body ?? "").message).toHaveLength(5000);
  });

  const timeout = new DOMException("The operation timed out.", "TimeoutError");
  it.each([
    ["no connection", new TypeError("fetch failed"), feedbackFailureTexts.connection],
    ["the time limit", timeout, feedbackFailureTexts.connection],
    ["404 without a body", new Response(null, { status: 404 }), feedbackFailureTexts.unavailable],
    ["405 without a body", new Response(null, { status: 405 }), feedbackFailureTexts.unavailable],
    [
      "the not_found code on another status",
      json(400, { error: { code: "not_found", message: "No such route" } }),
      feedbackFailureTexts.unavailable,
    ],
    [
      "500 with the service's error",
      json(500, { error: { code: "upstream_error", message: "The mail relay is down." } }),
      "The mail relay is down.",
    ],
    [
      "500 with a body that is not JSON",
      new Response("<html>Bad gateway</html>", { status: 500 }),
      feedbackFailureTexts.later,
    ],
    ["500 with JSON of another form", json(500, { error: "boom" }), feedbackFailureTexts.later],
    [
      "429 with an empty message",
      json(429, { error: { message: "" } }),
      feedbackFailureTexts.later,
    ],
  ])("fails with a FeedbackFailure on %s", async (_, answer, text) => {
    const failure = await sendFeedback(fields, fakeFetcher(answer), "http://s").catch((e) => e);
    expect(failure).toBeInstanceOf(FeedbackFailure);
    expect(failure).toMatchObject({ name: "FeedbackFailure", message: text });
  });
});
