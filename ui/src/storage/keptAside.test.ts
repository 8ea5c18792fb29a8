import { describe, expect, it, vi } from "vitest";
import { DataStore } from "./dataStore";
import { KeptAside, LogCutShort, maxKeptBytes, writeRecord, type KeptFile } from "./keptAside";
import { MemoryFileStore } from "./memoryFileStore";
import { noteCard, taskCard } from "./testing/cards";
import { ScriptedFileStore } from "./testing/scriptedFileStore";
import { textFingerprint } from "./recordFiles";
import { recordKey, UnsavedWrites, type UnsavedRecord } from "./unsavedWrites";

/** The application's own file, in memory; its writes, and its setting aside, can be made to fail. */
function memoryFile(text: string | null = null) {
  const file = {
    text,
    writes: 0,
    failing: false,
    /** The texts set aside, in order. */
    aside: [] as (string | null)[],
    asideFails: false,
    read: async () => file.text,
    write: async (next: string) => {
      if (file.failing) throw new Error("No space left on device");
      file.writes++;
      file.text = next;
    },
    setAside: async () => {
      if (file.asideFails) throw new Error("Permission denied");
      file.aside.push(file.text);
      file.text = null;
      return file.aside.length === 1
        ? "unsaved.json.damaged"
        : `unsaved.json.damaged ${file.aside.length}`;
    },
  };
  return file satisfies KeptFile;
}

function waiting(...records: [string, UnsavedRecord][]) {
  const unsaved = new UnsavedWrites();
  for (const [canvasId, record] of records) {
    unsaved.failed(recordKey(canvasId, record), { canvasId, record }, "full");
  }
  return unsaved.all;
}

const card = taskCard("a", { title: "Kept" });
const text = { kind: "content" as const, card: noteCard("n", "Notes/N.md"), text: "typed" };

describe("keeping aside what waits", () => {
  it("reads back what was kept for its folder, and keeps other folders' as they were", async () => {
    const file = memoryFile(
      JSON.stringify({
        folders: { "/other": [{ canvasId: "X", record: { kind: "focus", ids: ["x"] } }] },
      }),
    );
    const kept = new KeptAside(file);
    expect(await kept.read("/data")).toEqual([]);
    kept.keep(waiting(["C", { kind: "card", card }], ["C", text]));
    expect(await kept.settled()).toBe(true);
    const again = new KeptAside(file);
    expect(await again.read("/data")).toEqual([
      { canvasId: "C", record: { kind: "card", card } },
      { canvasId: "C", record: text },
    ]);
    expect(await new KeptAside(file).read("/other")).toEqual([
      { canvasId: "X", record: { kind: "focus", ids: ["x"] } },
    ]);
    // Once nothing waits, the folder's part is gone.
    again.keep([]);
    await again.settled();
    expect(await new KeptAside(file).read("/data")).toEqual([]);
  });

  it("writes once for a burst of changes, and not again for the same records", async () => {
    const file = memoryFile();
    const kept = new KeptAside(file);
    await kept.read("/data");
    const records = waiting(["C", { kind: "card", card }]);
    for (let i = 0; i < 5; i++) kept.keep(records);
    await kept.settled();
    kept.keep(records);
    await kept.settled();
    expect(file.writes).toBe(1);
  });

  it("reads past records it cannot read, and keeps the file where it is", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const file = memoryFile(
      JSON.stringify({
        folders: {
          "/data": [
            { canvasId: "C", record: { kind: "card", card: { id: 3 } } },
            { canvasId: "", record: { kind: "focus", ids: [] } },
            { canvasId: "C", record: { kind: "focus", ids: ["a"] } },
          ],
        },
      }),
    );
    const kept = new KeptAside(file);
    const records = await kept.read("/data");
    expect(records.map((r) => r.record.kind)).toEqual(["focus"]);
    expect(file.aside).toEqual([]);
    expect(kept.setAsideAs).toBeUndefined();
  });

  it.each([
    ["cut short", '{"folders":{"/data":[{"canvasId":"C","rec', undefined],
    ["not JSON", "\u0000\u0000\u0000", undefined],
    ["JSON of another shape", "[1, 2]", undefined],
    ["no text at all", null, new Error("the file is not UTF-8 text")],
  ])("sets a file %s aside before keeping anything anew", async (_, text, failure) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const file = memoryFile(text);
    const earlier = failure === undefined ? file.read() : Promise.reject(failure);
    const kept = new KeptAside(file, earlier);
    expect(await kept.read("/data")).toEqual([]);
    expect(file.aside).toEqual([text]);
    expect(kept.setAsideAs).toBe("unsaved.json.damaged");
    kept.keep(waiting(["C", { kind: "card", card }]));
    expect(await kept.settled()).toBe(true);
    expect(await new KeptAside(file).read("/data")).toEqual([
      { canvasId: "C", record: { kind: "card", card } },
    ]);
  });

  it("never writes over a file it could neither read nor set aside", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const file = memoryFile("{");
    file.asideFails = true;
    const kept = new KeptAside(file);
    expect(await kept.read("/data")).toEqual([]);
    kept.keep(waiting(["C", { kind: "card", card }]));
    expect(await kept.settled()).toBe(false);
    kept.keep([]);
    expect(await kept.settled()).toBe(true);
    expect(file.text).toBe("{");
    expect(file.writes).toBe(0);
  });

  it("says when it could not keep everything: a failed write, or more than the file holds", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const file = memoryFile();
    const kept = new KeptAside(file);
    await kept.read("/data");
    file.failing = true;
    kept.keep(waiting(["C", { kind: "card", card }]));
    expect(await kept.settled()).toBe(false);
    file.failing = false;
    const huge = { kind: "note" as const, path: "Notes/Big.md", text: "x".repeat(maxKeptBytes) };
    kept.keep(waiting(["C", huge], ["C", { kind: "card", card }]));
    expect(await kept.settled()).toBe(false);
    expect(await new KeptAside(file).read("/data")).toEqual([
      { canvasId: "C", record: { kind: "card", card } },
    ]);
  });
});

describe("writing a kept record", () => {
  it("writes each kind where the store keeps it", async () => {
    const store = new DataStore(new MemoryFileStore());
    await writeRecord(store, "C", { kind: "card", card });
    await writeRecord(store, "C", text);
    await writeRecord(store, "C", { kind: "focus", ids: ["a"] });
    expect(await store.readCard("C", "a")).toEqual(card);
    expect(await store.readContent("C", text.card)).toBe("typed");
    expect(await store.readNow("C")).toEqual(["a"]);
  });

  it("answers the progress lines left when the log failed part-way", async () => {
    const fs = new ScriptedFileStore();
    fs.fail("appendText", /log/, "No space left on device", 1, 1);
    const lines = [1, 2, 3].map((n) => ({ at: `2026-02-0${n}T00:00:00.000Z`, n }));
    const failure = await writeRecord(new DataStore(fs), "C", { kind: "progress", lines }).catch(
      (error: unknown) => error,
    );
    expect(failure).toBeInstanceOf(LogCutShort);
    expect((failure as LogCutShort).left).toEqual(lines.slice(1));
    expect((failure as Error).message).toBe("No space left on device");
  });
});

describe("records an earlier run kept aside", () => {
  it("are dropped with a warning, and from the file, when they could never be written where they belong", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    warn.mockClear();
    const good = { canvasId: "C", record: { kind: "focus", ids: ["a"] } };
    const at = "2026-01-01T00:00:00.000Z";
    const refused = [
      { canvasId: "..", record: { kind: "focus", ids: ["a"] } },
      { canvasId: "C", record: { kind: "card", card: { ...card, id: "../escape" } } },
      { canvasId: "C", record: { kind: "note", path: "../../outside.md", text: "x" } },
      { canvasId: "C", record: { kind: "progress", lines: [{ at: "not a time" }] } },
      { canvasId: "C", record: { kind: "canvas", meta: { id: "D", title: "D", createdAt: at } } },
      {
        canvasId: "C",
        record: { kind: "content", card: taskCard("t"), text: "no file of its own" },
      },
      { canvasId: "C", record: { kind: "something else" } },
    ];
    const file = memoryFile(JSON.stringify({ folders: { "/data": [good, ...refused] } }));
    expect(await new KeptAside(file).read("/data")).toEqual([good]);
    const dropped = () => warn.mock.calls.filter(([text]) => /could write back/.test(String(text)));
    expect(dropped()).toEqual([[expect.stringMatching(/^7 record/)]]);
    await vi.waitFor(() => expect(JSON.parse(file.text!).folders["/data"]).toEqual([good]));
    warn.mockClear();
    expect(await new KeptAside(file).read("/data")).toEqual([good]);
    expect(dropped()).toEqual([]);
    warn.mockRestore();
  });

  it("carry what their file held when their write first failed, not what it held later", async () => {
    const fs = new MemoryFileStore();
    await fs.writeText("canvases/C/Notes/N.md", "on disk");
    const file = memoryFile();
    const kept = new KeptAside(file);
    await kept.read("/data", fs);
    kept.keep(waiting(["C", text]));
    await kept.settled();
    await fs.writeText("canvases/C/Notes/N.md", "written since");
    kept.keep(waiting(["C", { ...text, text: "typed more" }]));
    await kept.settled();
    const [record] = await new KeptAside(file).read("/data");
    expect(record).toMatchObject({ record: { text: "typed more" } });
    expect(record?.base).toBe(await textFingerprint("on disk"));
    expect(Number.isFinite(Date.parse(record?.since ?? ""))).toBe(true);
  });
});
