import { describe, expect, it } from "vitest";
import { markFeature, markRoute, markTracker, setUsageSink, type UsageMark } from "./usageMarks";

describe("usage marks", () => {
  it("drops marks made before a sink is set and sends later ones to the newest sink only", () => {
    markFeature("before-any-sink");
    const first: UsageMark[] = [];
    const second: UsageMark[] = [];
    setUsageSink((mark) => first.push(mark));
    markRoute("link");
    setUsageSink((mark) => second.push(mark));
    markTracker("units");
    markFeature("note");
    expect(first).toEqual([{ kind: "route", route: "link" }]);
    expect(second).toEqual([
      { kind: "tracker", tracker: "units" },
      { kind: "feature", feature: "note" },
    ]);
  });
});
