// The feedback dialog's hooks as the start-up code binds them: sending goes to the maker's
// service when the build has one (without one, the dialog says so from the start), and the
// diagnostics are read at the moment of sending.
import type { Fetcher } from "../services/webFetcher";
import { feedbackDiagnostics } from "./diagnostics";
import type { FeedbackDialogHooks } from "./feedbackDialog";
import { FeedbackFailure, feedbackFailureTexts, sendFeedback } from "./sendFeedback";

export function feedbackHooks(
  fetcher: Fetcher,
  serviceUrl: string | undefined,
  version: string,
): FeedbackDialogHooks {
  return {
    send: (fields) =>
      serviceUrl === undefined
        ? Promise.reject(new FeedbackFailure(feedbackFailureTexts.disabled))
        : sendFeedback(fields, fetcher, serviceUrl),
    diagnostics: () => feedbackDiagnostics(version),
    ...(serviceUrl === undefined ? { off: feedbackFailureTexts.disabled } : {}),
  };
}
