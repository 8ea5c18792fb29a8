import { describe, expect, it } from "vitest";
import { formatClock, formatDuration, formatHours } from "./labels";

describe("formatHours", () => {
  it.each([
    [0.01, "5m"],
    [0, "5m"],
    [12.5 / 60, "15m"],
    [25 / 60, "25m"],
    [0.5, "30m"],
    [0.99, "60m"],
    [1, "1h"],
    [1.24, "1h"],
    [1.25, "1.5h"],
    [2.25, "2.5h"],
    [2.5, "2.5h"],
    [9.74, "9.5h"],
    [9.75, "10h"],
    [9.8, "10h"],
    [10.4, "10h"],
    [10.5, "11h"],
    [12, "12h"],
    [NaN, "5m"],
  ])("formatHours(%d) is %j", (hours, label) => {
    expect(formatHours(hours)).toBe(label);
  });
});

describe("formatDuration", () => {
  it.each([
    [0, "1 minute"],
    [1 / 60, "1 minute"],
    [0.5, "30 minutes"],
    [59.5 / 60, "1h"],
    [1, "1h"],
    [1.5, "1h 30m"],
    [2 + 5 / 60, "2h 5m"],
    [Infinity, "1 minute"],
  ])("formatDuration(%d) is %j", (hours, label) => {
    expect(formatDuration(hours)).toBe(label);
  });
});

describe("formatClock", () => {
  it.each([
    [59.6, "1:00"],
    [3600, "1:00:00"],
    [3723, "1:02:03"],
    [123, "2:03"],
    [7, "0:07"],
    [-5, "0:00"],
    [NaN, "0:00"],
  ])("formatClock(%d) is %j", (seconds, label) => {
    expect(formatClock(seconds)).toBe(label);
  });
});
