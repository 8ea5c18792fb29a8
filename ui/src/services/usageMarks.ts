// Usage marks: what the weekly usage summary counts. Every mark goes to one sink; until the
// usage reporter sets it, marks are dropped, and the reporter ignores them while the user has
// not agreed to share usage.

export type UsageMark =
  | { kind: "feature"; feature: string }
  | { kind: "route"; route: string }
  | { kind: "tracker"; tracker: string };

export type UsageSink = (mark: UsageMark) => void;

let sink: UsageSink = () => undefined;

/** Makes `next` receive every later mark, replacing the sink set before. */
export function setUsageSink(next: UsageSink): void {
  sink = next;
}

export function markFeature(feature: string): void {
  sink({ kind: "feature", feature });
}

export function markRoute(route: string): void {
  sink({ kind: "route", route });
}

export function markTracker(tracker: string): void {
  sink({ kind: "tracker", tracker });
}
