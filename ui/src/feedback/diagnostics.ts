// What a feedback message says about the page that sent it: the version, the system and the
// theme in use.
import { isApplePlatform, shellCan } from "../shell";
import type { FeedbackDiagnostics } from "./sendFeedback";

/** The system's name inside the desktop shell, or "browser" for the page opened outside it. */
export function feedbackPlatform(inShell: boolean, apple: boolean): string {
  if (!inShell) return "browser";
  return apple ? "macOS" : "Linux";
}

/** The diagnostics as they are now: the applied theme is the root element's `data-theme`. */
export function feedbackDiagnostics(version: string): FeedbackDiagnostics {
  return {
    version,
    platform: feedbackPlatform(shellCan("windows"), isApplePlatform()),
    theme: document.documentElement.getAttribute("data-theme") ?? "",
  };
}
