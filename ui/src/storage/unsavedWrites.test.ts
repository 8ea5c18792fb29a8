import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { noteCard, taskCard } from "./testing/cards";
import {
  asSentence,
  droppedNoticeText,
  unsavedKey,
  unsavedNoticeText,
  unsavedRetryMs,
  UnsavedWrites,
  type Unsaved,
  type UnsavedChange,
  type UnsavedEntry,
} from "./unsavedWrites";

const full = "No space left on device";

function entriesOf(...list: [string, Unsaved, string?][]): UnsavedEntry[] {
  const unsaved = new UnsavedWrites();
  for (const [key, entry, reason] of list) unsaved.failed(key, entry, reason ?? full);
  return unsaved.all;
}

const cardEntry = (id: string, title: string): [string, Unsaved] => [
  unsavedKey("card", "C", id),
  { canvasId: "C", cardId: id, record: { kind: "card", card: taskCard(id, { title }) } },
];
const textEntry = (id: string, title: string): [string, Unsaved] => [
  unsavedKey("content", "C", id),
  {
    canvasId: "C",
    cardId: id,
    record: { kind: "content", card: noteCard(id, "Notes/x.md", { title }), text: "t" },
  },
];

describe("the notice of what waits", () => {
  it.each([
    [
      "one thing, with why",
      entriesOf(cardEntry("a", "Read later")),
      `Pellory couldn't save the card \u201cRead later\u201d and will try again. ${full}.`,
    ],
    [
      "a card's text with its card, named once",
      entriesOf(textEntry("a", "Plan"), cardEntry("a", "Plan"), textEntry("b", "Other")),
      `Pellory couldn't save the card \u201cPlan\u201d and the text of \u201cOther\u201d and will try again. ${full}.`,
    ],
    [
      "the first three, then how many more, with the newest reason",
      entriesOf(
        cardEntry("a", "A"),
        cardEntry("b", "B"),
        [unsavedKey("focus", "C"), { canvasId: "C", record: { kind: "focus", ids: [] } }],
        [
          unsavedKey("file", "C", "d"),
          { canvasId: "C", cardId: "d", what: "the file \u201cx.pdf\u201d" },
        ],
        [
          unsavedKey("ink", "C"),
          { canvasId: "C", record: { kind: "ink", ink: { labels: [], arrows: [] } } },
          "Read-only file system",
        ],
      ),
      "Pellory couldn't save the card \u201cA\u201d, the card \u201cB\u201d, your Focus list and 2 more and will try again. Read-only file system.",
    ],
    [
      "a long title cut by whole characters",
      entriesOf(cardEntry("a", "x".repeat(80) + "\u{1F600}")),
      `Pellory couldn't save the card \u201c${"x".repeat(47)}\u2026\u201d and will try again. ${full}.`,
    ],
  ])("names %s", (_, entries, text) => {
    expect(unsavedNoticeText(entries)).toBe(text);
  });

  it.each([
    ["No space left on device", "No space left on device."],
    ["Kept aside when Pellory last closed.", "Kept aside when Pellory last closed."],
    ["  Is that so?  ", "Is that so?"],
    ["Searching\u2026", "Searching\u2026"],
    ["", ""],
  ])("ends the reason %j with one full stop", (reason, sentence) => {
    expect(asSentence(reason)).toBe(sentence);
  });
});

describe("writing again what waits", () => {
  let unsaved: UnsavedWrites;
  let written: string[];
  let changes: UnsavedChange[];

  beforeEach(() => {
    vi.useFakeTimers();
    unsaved = new UnsavedWrites();
    written = [];
    changes = [];
    unsaved.onChange((change) => changes.push(change));
    unsaved.setWriter(async (entry) => void written.push(entry.key));
  });

  afterEach(() => vi.useRealTimers());

  it("writes every entry again a few times a minute until each is saved", async () => {
    const [key, entry] = cardEntry("a", "A");
    unsaved.failed(key, entry, full);
    await vi.advanceTimersByTimeAsync(unsavedRetryMs - 1);
    expect(written).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(written).toEqual([key]);
    await vi.advanceTimersByTimeAsync(unsavedRetryMs);
    expect(written).toEqual([key, key]);
    unsaved.saved(key);
    await vi.advanceTimersByTimeAsync(unsavedRetryMs * 3);
    expect(written).toEqual([key, key]);
    expect(changes).toEqual(["failed", "saved"]);
  });

  it("lets a write of its own maker write what has no record, and shares a round asked twice", async () => {
    let copies = 0;
    let finish = () => {};
    unsaved.failed(
      unsavedKey("file", "C", "f"),
      {
        canvasId: "C",
        cardId: "f",
        what: "the file",
        retry: () => new Promise<void>((done) => ((finish = done), copies++)),
      },
      full,
    );
    const first = unsaved.retry();
    const second = unsaved.retry();
    await vi.advanceTimersByTimeAsync(0);
    expect(copies).toBe(1);
    expect(written).toEqual([]);
    finish();
    await Promise.all([first, second]);
    expect(first).toBe(second);
  });

  it("forgets what waited of a removed card only", () => {
    unsaved.failed(...cardEntry("a", "A"), full);
    unsaved.failed(...textEntry("a", "A"), full);
    unsaved.failed(...cardEntry("b", "B"), full);
    unsaved.forgetCard("C", "a");
    expect(unsaved.all.map((entry) => entry.cardId)).toEqual(["b"]);
    expect(changes.at(-1)).toBe("forgotten");
  });
});

describe("a newer write of one thing", () => {
  const key = unsavedKey("card", "C", "a");
  const of = (title: string) => ({
    canvasId: "C",
    cardId: "a",
    record: { kind: "card" as const, card: taskCard("a", { title }) },
  });
  const titleOf = (entry: UnsavedEntry | undefined) =>
    entry?.record?.kind === "card" ? entry.record.card.title : undefined;
  /** A write the test ends when it likes, landed or failed. */
  function pending() {
    let end!: (failure?: string) => void;
    const done = new Promise<void>((resolve, reject) => {
      end = (failure) => (failure === undefined ? resolve() : reject(new Error(failure)));
    });
    return { write: () => done, end };
  }

  it("takes the place of what waits at once, before its write ends", async () => {
    const unsaved = new UnsavedWrites();
    unsaved.failed(key, of("Old"), full);
    const write = pending();
    const writing = unsaved.write(key, of("New"), write.write);
    expect(titleOf(unsaved.get(key))).toBe("New");
    expect(unsaved.get(key)?.what).toBe("the card \u201cNew\u201d");
    write.end();
    await writing;
    expect(unsaved.size).toBe(0);
  });

  it.each([
    ["the older fails after the newer landed", [undefined, full], undefined],
    ["the older lands after the newer failed", [full, undefined], "New"],
    ["both fail", [full, full], "New"],
  ] as const)("only the newest says how it went: %s", async (_, [newer, older], waits) => {
    const unsaved = new UnsavedWrites();
    const [first, second] = [pending(), pending()];
    const writes = [
      unsaved.write(key, of("Old"), first.write).catch(() => undefined),
      unsaved.write(key, of("New"), second.write).catch(() => undefined),
    ];
    second.end(newer);
    await writes[1];
    first.end(older);
    await writes[0];
    expect(titleOf(unsaved.get(key))).toBe(waits);
  });
});

describe("what the host refuses where it goes", () => {
  const refused = "not in the data folder: /home/ada/Documents/Pellory/canvases/C/Notes/x.md";
  let unsaved: UnsavedWrites;
  let written: string[];
  let dropped: string[][];
  let failing: Map<string, string>;

  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    unsaved = new UnsavedWrites();
    written = [];
    dropped = [];
    failing = new Map();
    unsaved.onDropped((entries) => dropped.push(entries.map((entry) => entry.what)));
    // Each write again fails as the test says, the way a writer reports it.
    unsaved.setWriter(async (entry) => {
      written.push(entry.key);
      const failure = failing.get(entry.key);
      if (failure === undefined) unsaved.saved(entry.key);
      else unsaved.failed(entry.key, entry, new Error(failure));
    });
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("drops what the host refuses, once, while a full disk's failure waits to be tried again", async () => {
    const [a, cardA] = cardEntry("a", "A");
    const [b, cardB] = cardEntry("b", "B");
    unsaved.failed(a, cardA, "It was kept aside when Pellory last closed.");
    unsaved.failed(b, cardB, "It was kept aside when Pellory last closed.");
    failing.set(a, refused);
    failing.set(b, full);
    await vi.advanceTimersByTimeAsync(unsavedRetryMs);
    expect(unsaved.all.map((entry) => entry.key)).toEqual([b]);
    expect(dropped).toEqual([["the card \u201cA\u201d"]]);
    await vi.advanceTimersByTimeAsync(unsavedRetryMs * 3);
    expect(written.filter((key) => key === a)).toHaveLength(1);
    expect(written.filter((key) => key === b)).toHaveLength(4);
  });

  it("tells what one round of writes dropped together, and a refused write of its own at once", async () => {
    for (const id of ["a", "b", "c"]) {
      const [key, entry] = cardEntry(id, id.toUpperCase());
      unsaved.failed(key, entry, full);
      failing.set(key, refused);
    }
    await unsaved.retry();
    expect(dropped).toEqual([
      ["the card \u201cA\u201d", "the card \u201cB\u201d", "the card \u201cC\u201d"],
    ]);
    unsaved.failed(...textEntry("d", "D"), new Error(refused));
    expect(dropped.at(-1)).toEqual(["the text of \u201cD\u201d"]);
    expect(unsaved.size).toBe(0);
  });

  it("tells what was dropped before anyone listened to the first who does", () => {
    const early = new UnsavedWrites();
    early.failed(...cardEntry("a", "A"), new Error(refused));
    early.onDropped((entries) => dropped.push(entries.map((entry) => entry.what)));
    expect(dropped).toEqual([["the card \u201cA\u201d"]]);
  });

  it.each([
    [
      "one thing, with why in Pellory's words",
      [cardEntry("a", "A")],
      refused,
      "Pellory dropped the card \u201cA\u201d, as it can't be saved where it belongs. A link leads the file's folder outside the data folder, and Pellory reads and writes only inside it.",
    ],
    [
      "several",
      [cardEntry("a", "A"), textEntry("b", "B")],
      "not a path in the data folder: canvases/C",
      "Pellory dropped the card \u201cA\u201d and the text of \u201cB\u201d, as they can't be saved where they belong. The file's name or folder can't be used in the data folder.",
    ],
  ])("names what was dropped: %s", (_, entries, reason, text) => {
    const list = entriesOf(...entries);
    const notice = droppedNoticeText(list.map((entry) => ({ ...entry, reason })));
    expect(notice).toBe(text);
  });
});
