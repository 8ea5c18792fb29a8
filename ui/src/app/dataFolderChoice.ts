// The answer of the host's folder picker for the data folder, read strictly: an answer of
// another shape is an error, never a guess.
import { isRecord } from "../model/read";

export type Choice =
  | { kind: "cancelled" }
  | { kind: "current" }
  | { kind: "refused"; reason: string }
  | { kind: "chosen"; path: string; manifest: string | null };

export function parseChoice(value: unknown): Choice {
  if (isRecord(value)) {
    const { kind } = value;
    if (kind === "cancelled" || kind === "current") return { kind };
    if (kind === "refused" && typeof value.reason === "string") {
      return { kind, reason: value.reason };
    }
    if (kind === "chosen" && typeof value.path === "string" && value.path !== "") {
      const manifest = typeof value.manifest === "string" ? value.manifest : null;
      return { kind, path: value.path, manifest };
    }
  }
  throw new Error("The folder picker's answer could not be read.");
}
