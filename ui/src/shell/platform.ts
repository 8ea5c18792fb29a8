// Which system the page runs on, for the few places that differ: how key combinations are
// shown and which keys the window's own menu would take.

/** Whether a user-agent text names an Apple system. */
export function isAppleAgent(userAgent: string): boolean {
  return /Mac|iPhone|iPad/.test(userAgent);
}

/** The page's user-agent text; "" where there is no navigator (Node). */
export function pageAgent(): string {
  return typeof navigator === "undefined" ? "" : navigator.userAgent;
}

/** Whether the page runs on an Apple system. */
export function isApplePlatform(): boolean {
  return isAppleAgent(pageAgent());
}
