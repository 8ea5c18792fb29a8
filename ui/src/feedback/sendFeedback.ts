// Sends what the user writes in the feedback dialog to the maker's service, and turns every
// way it can fail into one sentence the dialog shows.
import { codeName } from "../model/identity";
import type { Fetcher } from "../services/webFetcher";

export type FeedbackCategory = "bug" | "idea" | "other";

/** What the page reports of itself with each message, read at the moment of sending. */
export interface FeedbackDiagnostics {
  version: string;
  platform: string;
  theme: string;
}

/** What the dialog hands over; the sender puts the product's name in front. */
export interface FeedbackFields {
  category: FeedbackCategory;
  message: string;
  replyEmail: string;
  diagnostics: FeedbackDiagnostics;
}

/** The service reads messages up to this length; the dialog's field stops there too. */
export const feedbackMessageLimit = 5000;

export const feedbackPath = "/v1/feedback";

export const feedbackFailureTexts = {
  disabled: "Feedback is disabled in development builds.",
  connection: "Couldn't send your feedback. Check your internet connection and try again.",
  unavailable: "In-app feedback is unavailable in this version.",
  later: "Couldn't send your feedback right now. Try again later.",
} as const;

/** A failed send; its message is the sentence to show. */
export class FeedbackFailure extends Error {
  constructor(message: string) {
    super(message);
    this.name = "FeedbackFailure";
  }
}

/** Statuses by which the service says it takes no feedback (an older or newer service). */
const unavailableStatuses = new Set([404, 405]);

/** The service's error form, {error: {code, message}}; anything else reads as no error. */
function serviceError(body: string): { code?: string; message?: string } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return {};
  }
  const error = (parsed as { error?: unknown } | null)?.error;
  if (typeof error !== "object" || error === null) return {};
  const { code, message } = error as Record<string, unknown>;
  return {
    code: typeof code === "string" ? code : undefined,
    message: typeof message === "string" && message.trim() !== "" ? message : undefined,
  };
}

async function bodyText(answer: { text(): Promise<string> }): Promise<string> {
  try {
    return await answer.text();
  } catch {
    return "";
  }
}

/** Posts the feedback; resolves on a success status, else rejects with a `FeedbackFailure`. */
export async function sendFeedback(
  fields: FeedbackFields,
  fetcher: Fetcher,
  serviceUrl: string,
): Promise<void> {
  const record = {
    product: codeName,
    category: fields.category,
    message: fields.message.trim().slice(0, feedbackMessageLimit),
    replyEmail: fields.replyEmail.trim(),
    diagnostics: fields.diagnostics,
  };
  let answer;
  try {
    answer = await fetcher(serviceUrl + feedbackPath, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(record),
    });
  } catch {
    throw new FeedbackFailure(feedbackFailureTexts.connection);
  }
  if (answer.status >= 200 && answer.status <= 299) return;
  const error = serviceError(await bodyText(answer));
  if (unavailableStatuses.has(answer.status) || error.code === "not_found") {
    throw new FeedbackFailure(feedbackFailureTexts.unavailable);
  }
  throw new FeedbackFailure(error.message ?? feedbackFailureTexts.later);
}
