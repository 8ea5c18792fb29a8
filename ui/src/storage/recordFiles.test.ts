import { describe, expect, it } from "vitest";
import { DataStore } from "./dataStore";
import { writeRecord } from "./keptAside";
import { MemoryFileStore } from "./memoryFileStore";
import { fingerprintOf, recordFile, textFingerprint, writtenFingerprint } from "./recordFiles";
import { noteCard, taskCard } from "./testing/cards";
import type { UnsavedRecord } from "./unsavedWrites";

const at = "2026-01-01T00:00:00.000Z";
const label = { id: "l", text: "x", x: 0, y: 0, colour: "clay" };

describe("the file a record writes", () => {
  it.each<[string, UnsavedRecord]>([
    ["a card", { kind: "card", card: taskCard("a", { title: "A" }) }],
    ["a card's text", { kind: "content", card: noteCard("n", "Notes/N.md"), text: "typed" }],
    ["a note", { kind: "note", path: "Attachments/A/Idea.md", text: "idea" }],
    ["a group", { kind: "group", group: { id: "g", title: "Reading", cardIds: ["a"] } }],
    ["the ink", { kind: "ink", ink: { labels: [label], arrows: [] } as never }],
    ["no ink", { kind: "ink", ink: { labels: [], arrows: [] } }],
    ["the Focus list", { kind: "focus", ids: ["a", "b"] }],
    ["an empty Focus list", { kind: "focus", ids: [] }],
    ["the canvas", { kind: "canvas", meta: { id: "C", title: "C", createdAt: at } }],
    ["a copy kept aside", { kind: "aside", path: "Kept aside/A.json", text: "{}", of: "x" }],
  ])("is %s's, holding what the store writes", async (_, record) => {
    const fs = new MemoryFileStore();
    await fs.writeText("canvases/C/.pellory/now.json", "older");
    await fs.writeText("canvases/C/.pellory/ink.json", "older");
    await writeRecord(new DataStore(fs), "C", record);
    const file = recordFile("C", record)!;
    expect(await fs.readText(file.path)).toBe(file.text ?? undefined);
    expect(await fingerprintOf(fs, file.path)).toBe(await writtenFingerprint(file));
  });

  it("is none for a log, which is only added to", () => {
    expect(recordFile("C", { kind: "progress", lines: [{ at }] })).toBeUndefined();
  });

  it("is told apart by a fingerprint that changes with any change of its text", async () => {
    const fingerprints = await Promise.all(["", "a", "b", "a\n", "é"].map(textFingerprint));
    expect(new Set(fingerprints).size).toBe(5);
    expect(await fingerprintOf(new MemoryFileStore(), "missing.json")).toBeNull();
  });
});
