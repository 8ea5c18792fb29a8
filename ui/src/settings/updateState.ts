// The update state as the settings' About page shows it.
import { productName } from "../model/identity";

export type UpdateKind =
  "off" | "idle" | "checking" | "upToDate" | "downloading" | "ready" | "failed";

export interface UpdateState {
  kind: UpdateKind;
  /** Only with "downloading" and "ready". */
  version?: string;
}

/** The state of a build that has no update service: nothing to check or install. */
export const updatesOff: UpdateState = Object.freeze({ kind: "off" });

/** The Updates row's description; nothing while idle. */
export function updateStatusText(state: UpdateState): string | undefined {
  switch (state.kind) {
    case "off":
      return "Development build. Updates are off.";
    case "idle":
      return undefined;
    case "checking":
      return "Checking for updates…";
    case "upToDate":
      return `${productName} is up to date.`;
    case "downloading":
      return `Downloading version ${state.version ?? ""}…`;
    case "ready":
      return `Version ${state.version ?? ""} is ready to install.`;
    case "failed":
      return "Couldn't check for updates. Try again later.";
  }
}
