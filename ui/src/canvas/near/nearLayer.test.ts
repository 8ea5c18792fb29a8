// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Card } from "../../model/card";
import { loadMarkdownEditor } from "../../import/markdown/field";
import { makeCard } from "../../model/testCards";
import { textHead } from "../../model/textHead";
import type { Camera } from "../camera";
import { squareCard } from "../controllerTesting";
import { faceTextBytes } from "./nearCard";
import { zoomSettleMs } from "./nearLayer";
import { lateKeysPauseMs } from "./typeAhead";
import { minFaceTextBytes } from "./nearText";
import { memoryTexts, noteCard, showCards, viewHarness } from "../viewTesting";
import type { ViewHarness } from "../viewTesting";

afterEach(() => {
  document.body.replaceChildren();
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** An input event that happened at `at` on the page's clock, whenever it is dispatched. */
function eventAt<T extends Event>(event: T, at: number): T {
  Object.defineProperty(event, "timeStamp", { value: at });
  return event;
}

function nearCards(h: ViewHarness): HTMLElement[] {
  return [...h.stage.querySelectorAll<HTMLElement>(".near-layer > .near-card")];
}

function nearOf(h: ViewHarness, id: string): HTMLElement | undefined {
  return nearCards(h).find((element) => element.dataset.cardId === id);
}

function look(h: ViewHarness, camera: Camera): void {
  h.controller.motion.setCamera(camera);
  h.step();
}

/** Looks at the camera and lets the zoom rest, so that the faces are laid out at their size. */
function lookAndRest(h: ViewHarness, camera: Camera): void {
  look(h, camera);
  h.frames.ms += zoomSettleMs;
  look(h, camera);
}

/** Close-up cards of the last frame, in drawing order, as the controller chose them. */
function closeUpIds(h: ViewHarness): string[] {
  return h.controller.visible
    .filter((card) => ["summary", "near"].includes(h.controller.view.detailLevelOf(card.id) ?? ""))
    .map((card) => card.id);
}

describe("membership", () => {
  // At zoom 120: a is mid, b summary, c near.
  const row = [
    squareCard("a", 0),
    squareCard("b", 3, 0, { rect: { x: 3, y: 0, w: 2, h: 2 } }),
    squareCard("c", 8, 0, { rect: { x: 8, y: 0, w: 4, h: 3 } }),
  ];

  it("follows a camera sweep: close-up cards only, in drawing order, elements kept while shown", async () => {
    const h = viewHarness();
    const texts = memoryTexts(new Map());
    h.controller.content.setTextLoader(texts);
    showCards(h, row, { x: -6, y: 0, zoom: 120 });
    const seen = new Map<string, HTMLElement>();
    const mounted = new Set<string>();
    const sweep = [...Array(49).keys()].map((i) => -6 + i * 0.5);
    for (const x of [...sweep, ...sweep.reverse()]) {
      look(h, { x, y: 1, zoom: 120 });
      const ids = nearCards(h)
        .sort((a, b) => Number(a.style.zIndex) - Number(b.style.zIndex))
        .map((element) => element.dataset.cardId);
      expect(ids).toEqual(closeUpIds(h));
      for (const element of nearCards(h)) {
        const id = element.dataset.cardId as string;
        const known = seen.get(id);
        if (known !== undefined && known.isConnected === false) seen.delete(id);
        if (seen.has(id)) expect(element).toBe(seen.get(id));
        seen.set(id, element);
        mounted.add(id);
      }
      for (const [id, element] of seen)
        if (!ids.includes(id)) expect(element.isConnected).toBe(false);
    }
    expect([...mounted].sort()).toEqual(["b", "c"]);
  });

  it("stacks resting cards, then the lift canvas, then lifted cards", () => {
    const h = viewHarness();
    const cards = [
      squareCard("a", 0, 0, { rect: { x: 0, y: 0, w: 3, h: 3 } }),
      squareCard("b", 4, 0, { rect: { x: 4, y: 0, w: 3, h: 3 } }),
    ];
    showCards(h, cards, { x: 3.5, y: 1.5, zoom: 100 });
    const lift = h.stage.querySelector<HTMLElement>(".near-layer > .lift-layer");
    expect([
      nearOf(h, "a")?.style.zIndex,
      nearOf(h, "b")?.style.zIndex,
      lift?.style.zIndex,
    ]).toEqual(["1", "2", "3"]);
    h.controller.view.select("a");
    h.step();
    expect([
      lift?.style.zIndex,
      nearOf(h, "b")?.style.zIndex,
      nearOf(h, "a")?.style.zIndex,
    ]).toEqual(["2", "1", "3"]);
  });

  it("cuts a hole where a later card covers it, but never for a lifted one", () => {
    const h = viewHarness();
    const big = squareCard("big", 0, 0, { rect: { x: 0, y: 0, w: 4, h: 3 } });
    const small = squareCard("small", 3, 2);
    showCards(h, [big, small], { x: 2, y: 1.5, zoom: 100 });
    // big lies at screen (200, 150); small at (500, 350), 100 px square.
    expect(nearOf(h, "big")?.style.clipPath).toBe(
      'path(evenodd, "M-24 -24H424V324H-24ZM300 200H400V300H300Z")',
    );
    h.controller.view.select("small");
    h.step();
    expect(nearOf(h, "big")?.style.clipPath).toBe("");
  });
});

describe("summary and full mode", () => {
  const card = (fields: Partial<Card> = {}) =>
    squareCard("s", 0, 0, { rect: { x: 0, y: 0, w: 2, h: 2 }, title: "Plan", ...fields });

  it("keeps a summary card in full mode while its parts editor is open", () => {
    const h = viewHarness();
    showCards(h, [card()], { x: 1, y: 1, zoom: 100 });
    expect(h.controller.view.detailLevelOf("s")).toBe("summary");
    expect(nearOf(h, "s")?.classList.contains("is-summary")).toBe(true);
    h.controller.content.editUnits("s");
    while (h.frames.pending > 0) h.step(200);
    const near = nearOf(h, "s") as HTMLElement;
    expect(h.controller.view.detailLevelOf("s")).toBe("summary");
    expect(near.classList.contains("is-summary")).toBe(false);
    expect(near.inert).toBe(false);
    const text = near.querySelector<HTMLTextAreaElement>(
      ".near-editor-text",
    ) as HTMLTextAreaElement;
    expect(near.querySelector<HTMLElement>(".near-editor")?.hidden).toBe(false);
    text.value = "Read 30 min\nWrite 1.5h";
    text.dispatchEvent(new Event("input"));
    expect(near.querySelector(".near-editor-summary")?.textContent).not.toBe("");
    (near.querySelector(".near-editor-actions .is-primary") as HTMLButtonElement).click();
    expect(h.controller.steps.undoLabel).toBe("editing the units of “Plan”");
    h.step();
    expect(near.classList.contains("is-summary")).toBe(true);
  });

  it("shows the floor mark for a derived five-minute card only, and names the attachments", () => {
    const h = viewHarness();
    const derived = card({
      id: "d",
      hours: 1 / 12,
      estimate: { kind: "derived", basis: { measure: "words", count: 1190 } },
      attachments: [
        { kind: "note", id: "n", addedAt: "", path: "n.md" },
        { kind: "link", id: "l1", addedAt: "", url: "https://a.org", title: "a" },
        { kind: "link", id: "l2", addedAt: "", url: "https://b.org", title: "b" },
      ],
    });
    const manual = card({ id: "m", hours: 1 / 12, rect: { x: 3, y: 0, w: 2, h: 2 } });
    showCards(h, [derived, manual], { x: 2.5, y: 1, zoom: 100 });
    expect(nearOf(h, "d")?.querySelector<HTMLElement>(".near-floor")?.hidden).toBe(false);
    expect(nearOf(h, "m")?.querySelector<HTMLElement>(".near-floor")?.hidden).toBe(true);
    const clip = nearOf(h, "d")?.querySelector(".near-clip");
    expect(clip?.getAttribute("aria-label")).toBe("Attached: 1 note and 2 links");
    expect(clip?.textContent).toBe("3");
  });
});

describe("text", () => {
  it("loads a card's text once per saved change, not per frame", async () => {
    const h = viewHarness();
    const texts = memoryTexts(new Map([["n", "# Note n\n\nHello"]]));
    h.controller.content.setTextLoader(texts);
    showCards(h, [noteCard("n", { x: 0, y: 0, w: 4, h: 3 })], { x: 2, y: 1.5, zoom: 100 });
    await settle();
    const near = nearOf(h, "n") as HTMLElement;
    expect(near.querySelector(".md-text")?.textContent).toContain("Hello");
    expect(near.classList.contains("is-page")).toBe(true);
    for (let i = 0; i < 5; i++) look(h, { x: 2 + i * 0.01, y: 1.5, zoom: 100 });
    expect(texts.reads).toBe(1);
    h.controller.model.updateCard({
      ...(h.controller.scene.cards.get("n") as Card),
      title: "Renamed",
    });
    h.step();
    expect(texts.reads).toBe(2);
  });

  it("shows a captured page without the heading that repeats the title, its boxes inert", async () => {
    const h = viewHarness();
    const page = makeCard({
      id: "p",
      title: "Field notes",
      type: "article",
      rect: { x: 0, y: 0, w: 4, h: 3 },
      source: {
        kind: "link",
        url: "https://x.org/a",
        type: "article",
        domain: "x.org",
        pagePath: "Pages/a.md",
      },
    });
    h.controller.content.setTextLoader(
      memoryTexts(new Map([["p", "# Field notes\n\n- [ ] try it\n"]])),
    );
    showCards(h, [page], { x: 2, y: 1.5, zoom: 100 });
    await settle();
    const near = nearOf(h, "p") as HTMLElement;
    expect(near.querySelector(".md-text h1")).toBeNull();
    expect(near.querySelector<HTMLInputElement>(".md-task input")?.disabled).toBe(true);
    expect(near.classList.contains("is-page")).toBe(false);
  });

  it("ticks a note's box at once and in the stored file", async () => {
    const h = viewHarness();
    const stored = new Map([["n", "# Todo\n\n- [ ] one\n- [ ] two\n"]]);
    h.controller.content.setTextLoader(memoryTexts(stored));
    h.controller.onContentChange((card, text) => stored.set(card.id, text));
    showCards(h, [noteCard("n", { x: 0, y: 0, w: 4, h: 3 })], { x: 2, y: 1.5, zoom: 100 });
    await settle();
    const boxes = nearOf(h, "n")?.querySelectorAll<HTMLInputElement>(".md-task input") ?? [];
    boxes[1].checked = true;
    boxes[1].dispatchEvent(new Event("change"));
    await settle();
    expect(stored.get("n")).toBe("# Todo\n\n- [ ] one\n- [x] two\n");
    expect(nearOf(h, "n")?.querySelectorAll<HTMLInputElement>(".md-task input")[1].checked).toBe(
      true,
    );
  });
});

describe("the start of a long text", () => {
  /** Texts read whole (counted) or by their start, as a store that can read only that does. */
  function headTexts(texts: Map<string, string>) {
    const loader = memoryTexts(texts);
    const heads: number[] = [];
    return Object.assign(loader, {
      heads,
      contentHead: async (card: Card, maxBytes: number) => {
        heads.push(maxBytes);
        return textHead(texts.get(card.id) ?? "", maxBytes);
      },
    });
  }
  const long = (start: string) => start + "\n\n" + "many words ".repeat(faceTextBytes / 4);

  it("shows only the start of a long page, never reading it whole", async () => {
    const h = viewHarness();
    const texts = headTexts(new Map([["n", long("# Note n\n\nFirst words")]]));
    h.controller.content.setTextLoader(texts);
    showCards(h, [noteCard("n", { x: 0, y: 0, w: 4, h: 3 })], { x: 2, y: 1.5, zoom: 100 });
    await settle();
    const shown = nearOf(h, "n")?.querySelector(".md-text")?.textContent ?? "";
    expect(shown).toContain("First words");
    // A small face reads what it can show, well under the bound of a magnified one.
    const read = texts.heads.at(-1) ?? 0;
    expect(read).toBeLessThan(faceTextBytes);
    expect(shown.length).toBeLessThanOrEqual(read);
    expect(texts.reads).toBe(0);
  });

  it("reads more of the text as the face grows, up to its bound, and a whole text once", async () => {
    const h = viewHarness();
    const texts = headTexts(
      new Map([
        ["n", long("# Note n\n\nFirst words")],
        ["s", "# Short\n\nAll of it"],
      ]),
    );
    h.controller.content.setTextLoader(texts);
    const cards = [
      noteCard("n", { x: 0, y: 0, w: 4, h: 3 }),
      noteCard("s", { x: 10, y: 0, w: 4, h: 3 }),
    ];
    showCards(h, cards, { x: 2, y: 1.5, zoom: 100 });
    await settle();
    const small = texts.heads.at(-1) ?? 0;
    lookAndRest(h, { x: 2, y: 1.5, zoom: 400 });
    await settle();
    const grown = texts.heads.at(-1) ?? 0;
    expect(grown).toBeGreaterThan(small);
    const shown = nearOf(h, "n")?.querySelector(".md-text")?.textContent ?? "";
    expect(shown.length).toBeGreaterThan(small);
    lookAndRest(h, { x: 2, y: 1.5, zoom: 1200 });
    await settle();
    expect(texts.heads.at(-1)).toBe(faceTextBytes);
    expect(texts.reads).toBe(0);

    lookAndRest(h, { x: 12, y: 1.5, zoom: 100 });
    await settle();
    const before = texts.heads.length;
    lookAndRest(h, { x: 12, y: 1.5, zoom: 400 });
    await settle();
    expect(texts.heads.length).toBe(before);
    expect(nearOf(h, "s")?.querySelector(".md-text")?.textContent).toContain("All of it");
  });

  it("reads a face's text once when it shows, and a growing card's once it comes to rest", async () => {
    const h = viewHarness();
    const texts = headTexts(new Map([["n", long("# Note n\n\nFirst words")]]));
    h.controller.content.setTextLoader(texts);
    // Large on screen from its first frame: it reads for its size, not first for none.
    showCards(h, [noteCard("n", { x: 0, y: 0, w: 4, h: 3 })], { x: 2, y: 1.5, zoom: 300 });
    await settle();
    expect(texts.heads).toHaveLength(1);
    const first = texts.heads[0];
    expect(first).toBeGreaterThan(minFaceTextBytes);

    const resting = h.controller.scene.cards.get("n") as Card;
    h.controller.motion.animateCardTo({ ...resting, rect: { x: -2, y: -1.5, w: 8, h: 6 } }, 400);
    // Seven frames of the tween's eight; the card grows but does not yet rest.
    for (let at = 50; at < 400; at += 50) {
      h.step(50);
      await settle();
      expect(nearOf(h, "n")?.querySelector(".md-text")?.textContent).toContain("First words");
    }
    expect(texts.heads).toHaveLength(1);
    h.step(50);
    await settle();
    expect(h.controller.scene.cards.get("n")?.rect.w).toBe(8);
    // At rest it reads for its final size (the stored end of the move may read once more).
    expect(texts.heads.length).toBeGreaterThan(1);
    expect(new Set(texts.heads.slice(1))).toEqual(new Set([faceTextBytes]));
    const shown = nearOf(h, "n")?.querySelector(".md-text")?.textContent ?? "";
    expect(shown.length).toBeGreaterThan(first);
  });

  it("ticks a box of a long note in the whole stored text", async () => {
    const h = viewHarness();
    const stored = new Map([["n", long("# Todo\n\n- [ ] one\n- [ ] two")]]);
    const whole = stored.get("n") as string;
    h.controller.content.setTextLoader(headTexts(stored));
    h.controller.onContentChange((card, text) => stored.set(card.id, text));
    showCards(h, [noteCard("n", { x: 0, y: 0, w: 4, h: 3 })], { x: 2, y: 1.5, zoom: 100 });
    await settle();
    const boxes = nearOf(h, "n")?.querySelectorAll<HTMLInputElement>(".md-task input") ?? [];
    boxes[1].checked = true;
    boxes[1].dispatchEvent(new Event("change"));
    await vi.waitFor(() => expect(stored.get("n")).toBe(whole.replace("- [ ] two", "- [x] two")));
    await vi.waitFor(() =>
      expect(nearOf(h, "n")?.querySelectorAll<HTMLInputElement>(".md-task input")[1].checked).toBe(
        true,
      ),
    );
  });
});

describe("writing", () => {
  it("opens a requested writer when the card first becomes close-up, and hands the text over on selecting another card", async () => {
    const h = viewHarness();
    const stored = new Map([["n", "# Draft\n"]]);
    h.controller.content.setTextLoader(memoryTexts(stored));
    const finished: string[] = [];
    h.controller.onContentFinish((_card, text) => finished.push(text));
    const note = noteCard("n", { x: 0, y: 0, w: 4, h: 3 });
    showCards(h, [note, squareCard("other", 6, 0)], { x: 0, y: 0, zoom: 2 });
    expect(nearOf(h, "n")).toBeUndefined();

    h.controller.content.editContent("n", "Write here");
    expect(h.controller.selectedId).toBe("n");
    while (h.frames.pending > 0) h.step(200);
    // The writer opens once both its text and the editor's code are there.
    await loadMarkdownEditor();
    await settle();
    h.step();
    const near = nearOf(h, "n") as HTMLElement;
    expect(near.classList.contains("is-writing")).toBe(true);
    expect(h.controller.content.isWriting("n")).toBe(true);
    expect(near.querySelector(".near-writer .md-field")).not.toBeNull();

    h.controller.view.select("other");
    h.step();
    expect(finished).toEqual(["# Draft\n"]);
    expect(near.classList.contains("is-writing")).toBe(false);
    expect(h.controller.content.isWriting("n")).toBe(false);
  });
});

describe("keys typed before the writer opens", () => {
  /** A far-off blank note whose writer is asked for after keys were typed for it. */
  async function typeAhead(typed: (field: HTMLTextAreaElement) => void) {
    const h = viewHarness();
    h.controller.content.setTextLoader(memoryTexts(new Map()));
    const changes: string[] = [];
    const finished: string[] = [];
    h.controller.onContentChange((_card, text) => changes.push(text));
    h.controller.onContentFinish((_card, text) => finished.push(text));
    showCards(h, [noteCard("n", { x: 0, y: 0, w: 4, h: 3 })], { x: 0, y: 0, zoom: 2 });
    h.controller.content.holdTyping();
    const field = h.stage.querySelector<HTMLTextAreaElement>(".type-ahead")!;
    expect(document.activeElement).toBe(field);
    typed(field);
    h.controller.content.editContent("n");
    while (h.frames.pending > 0) h.step(200);
    await loadMarkdownEditor();
    await settle();
    h.step();
    return { h, field, changes, finished };
  }

  const type = (field: HTMLTextAreaElement, text: string, caret = text.length) => {
    field.value = text;
    field.setSelectionRange(caret, caret);
  };

  it("are the writer's text, as typed, with the caret where it was", async () => {
    const { h, field, changes } = await typeAhead((field) => type(field, "Learn Spanish", 5));
    expect(changes).toEqual(["Learn Spanish"]);
    const editor = h.stage.querySelector(".near-writer .cm-content");
    expect(editor?.contains(document.activeElement)).toBe(true);
    expect(document.activeElement).not.toBe(field);
    expect(field.value).toBe("");
    expect(document.getSelection()?.focusOffset).toBe(5);
  });

  it("end the writing after an Escape, and leave later keys to the canvas", async () => {
    const { h, changes, finished } = await typeAhead((field) => {
      type(field, "Dune");
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      expect(document.activeElement).not.toBe(field);
    });
    expect(changes).toEqual(["Dune"]);
    expect(finished).toEqual(["Dune"]);
    expect(h.controller.content.isWriting("n")).toBe(false);
  });

  // A tiny card at the deepest zoom is never drawn close, so its writer never opens.
  const tiny = noteCard("n", { x: 0, y: 0, w: 0.1, h: 0.05 });
  it.each([
    ["its card is deleted", noteCard("n", { x: 0, y: 0, w: 4, h: 3 }), 2, true],
    ["the view rests without bringing its card close", tiny, 1200, false],
  ])("go back to the canvas when %s", (_, card, zoom, remove) => {
    const h = viewHarness();
    showCards(h, [card], { x: 0, y: 0, zoom });
    h.controller.content.holdTyping();
    h.controller.content.editContent("n");
    const field = h.stage.querySelector<HTMLTextAreaElement>(".type-ahead")!;
    expect(document.activeElement).toBe(field);
    if (remove) h.controller.model.removeCard("n");
    for (let frame = 0; frame < 100 && h.frames.pending > 0; frame++) h.step(50);
    expect(document.activeElement).not.toBe(field);
  });

  it("end the writing with them when the view rests without bringing their card close", () => {
    const h = viewHarness();
    const finished: string[] = [];
    h.controller.onContentFinish((_card, text) => finished.push(text));
    showCards(h, [tiny], { x: 0, y: 0, zoom: 1200 });
    h.controller.content.holdTyping();
    h.stage.querySelector<HTMLTextAreaElement>(".type-ahead")!.value = "Dune";
    h.controller.content.editContent("n");
    for (let frame = 0; frame < 100 && h.frames.pending > 0; frame++) h.step(50);
    expect(finished).toEqual(["Dune"]);
  });

  it("stay the writer's when another card lands meanwhile, which leaves the selection", async () => {
    const h = viewHarness();
    h.controller.content.setTextLoader(memoryTexts(new Map()));
    const changes: string[] = [];
    h.controller.onContentChange((_card, text) => changes.push(text));
    showCards(h, [noteCard("n", { x: 0, y: 0, w: 4, h: 3 })], { x: 0, y: 0, zoom: 2 });
    h.controller.content.holdTyping();
    h.stage.querySelector<HTMLTextAreaElement>(".type-ahead")!.value = "Learn";
    h.controller.content.editContent("n");
    // A paste that took its time lands while the writer opens.
    h.controller.model.addCard(squareCard("pasted", 9));
    while (h.frames.pending > 0) h.step(200);
    await loadMarkdownEditor();
    await settle();
    h.step();
    expect(h.controller.selectedId).toBe("n");
    expect(changes).toEqual(["Learn"]);
    expect(h.controller.content.isWriting("n")).toBe(true);
  });
});

describe("keys typed before a press that ends the writing", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  const press = (at: number) =>
    document.body.dispatchEvent(eventAt(new Event("pointerdown", { bubbles: true }), at));
  /** Dispatches each key (down and up) at its time; answers the keys the canvas heard. */
  function keys(text: string, at: number, heard: string[]): void {
    const listen = (event: Event) => heard.push((event as KeyboardEvent).key);
    window.addEventListener("keydown", listen);
    Array.from(text).forEach((key, i) => {
      for (const type of ["keydown", "keyup"]) {
        const event = new KeyboardEvent(type, { key, bubbles: true, cancelable: true });
        document.body.dispatchEvent(eventAt(event, at + i));
      }
    });
    window.removeEventListener("keydown", listen);
  }

  /** Lets the calls that wait for keys still on their way run: two in a row, none come. */
  const keysComeIn = () => vi.advanceTimersByTimeAsync(4 * lateKeysPauseMs);

  function writing() {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    const h = viewHarness();
    h.controller.content.setTextLoader(memoryTexts(new Map()));
    const changes: string[] = [];
    const finished: string[] = [];
    h.controller.onContentChange((_card, text) => changes.push(text));
    h.controller.onContentFinish((_card, text) => finished.push(text));
    showCards(h, [noteCard("n", { x: 0, y: 0, w: 4, h: 3 }), squareCard("other", 9)], {
      x: 0,
      y: 0,
      zoom: 2,
    });
    const field = h.stage.querySelector<HTMLTextAreaElement>(".type-ahead")!;
    return { h, field, changes, finished, heard: [] as string[] };
  }

  it("keep those of a card not yet made, and end its writing without a writer once they are in", async () => {
    const { h, field, finished, heard } = writing();
    h.controller.content.holdTyping();
    const since = performance.now();
    field.value = "Buy";
    press(since + 50);
    // Typed before the press, they come after it; the card is made meanwhile.
    keys(" milk", since + 20, heard);
    expect(h.controller.content.endTypingFor("n")).toBe(true);
    expect(finished).toEqual([]);
    keys("x", since + 30, heard);
    await keysComeIn();
    expect(finished).toEqual(["Buy milkx"]);
    expect(heard).toEqual([]);
    expect(h.controller.selectedId).toBeNull();
    expect(h.controller.content.isWriting("n")).toBe(false);
    // Keys typed after the press are the canvas's again.
    keys("i", since + 60, heard);
    expect(heard).toEqual(["i"]);
  });

  it("ends at once when a key typed after the press shows that none is still coming", () => {
    const { h, field, finished, heard } = writing();
    h.controller.content.holdTyping();
    const since = performance.now();
    keys("Tea", since + 1, heard); // into the field, which has the focus
    field.value = "Tea";
    press(since + 50);
    h.controller.content.endTypingFor("n");
    keys("s", since + 40, heard);
    expect(finished).toEqual([]);
    keys("i", since + 70, heard);
    expect(finished).toEqual(["Teas"]);
    expect(heard).toEqual(["T", "e", "a", "i"]);
  });

  /** Holds keys for the note, types `typed` into the field and lets its writer open with them. */
  async function openWriterWith(w: ReturnType<typeof writing>, typed: string) {
    w.h.controller.content.holdTyping();
    keys(typed, performance.now(), w.heard); // into the field, which has the focus
    w.field.value = typed;
    w.h.controller.content.editContent("n");
    while (w.h.frames.pending > 0) w.h.step(200);
    await loadMarkdownEditor();
    await vi.advanceTimersByTimeAsync(0);
    w.h.step();
    expect(w.h.controller.content.isWriting("n")).toBe(true);
    w.heard.length = 0;
  }

  it("give an open writer's text the keys still coming after the press that took the selection", async () => {
    const w = writing();
    await openWriterWith(w, "Bu");
    const pressAt = performance.now();
    press(pressAt);
    // Some come before the frame that ends the writer, the rest after it.
    keys("y", pressAt - 12, w.heard);
    w.h.controller.view.select("other");
    w.h.step();
    expect(w.h.controller.content.isWriting("n")).toBe(false);
    expect(w.finished).toEqual([]);
    keys(" milk", pressAt - 10, w.heard);
    await keysComeIn();
    expect(w.finished).toEqual(["Buy milk"]);
    expect(w.changes.at(-1)).toBe("Buy milk");
    expect(w.heard).toEqual([]);
  });

  it("keep those of a card whose writer is still opening, which then does not open", async () => {
    const w = writing();
    w.h.controller.content.holdTyping();
    const since = performance.now();
    keys("B", since + 1, w.heard);
    w.field.value = "B";
    w.h.controller.content.editContent("n");
    press(since + 40);
    keys("uy", since + 10, w.heard);
    w.h.controller.view.select("other");
    while (w.h.frames.pending > 0) w.h.step(200);
    keys(" milk", since + 20, w.heard);
    await loadMarkdownEditor();
    await keysComeIn();
    w.h.step();
    expect(w.finished).toEqual(["Buy milk"]);
    expect(w.heard).toEqual(["B"]);
    expect(w.h.controller.content.isWriting("n")).toBe(false);
    expect(w.h.controller.selectedId).toBe("other");
  });

  it("end an open writer with its text when no key was coming", async () => {
    const w = writing();
    await openWriterWith(w, "Done");
    press(performance.now());
    w.h.controller.view.select("other");
    w.h.step();
    await keysComeIn();
    expect(w.finished).toEqual(["Done"]);
  });
});

describe("keys typed at once after a press that may make a writer", () => {
  const unbind: (() => void)[] = [];
  afterEach(() => {
    for (const undo of unbind.splice(0)) undo();
    vi.useRealTimers();
  });

  /**
   * A canvas in the shell, where keys may reach the page before a release typed ahead of them,
   * with the calls to the host answered by hand. `heard` is what reaches the page's own key
   * listeners (the canvas's key map), and `started` runs as a key does there.
   */
  function pressing(started: (key: string, h: ViewHarness) => void = () => undefined) {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    const h = viewHarness();
    showCards(h, [squareCard("other", 9)], { x: 0, y: 0, zoom: 2 });
    const typeAhead = h.controller.view.stage!.nearLayer.typeAhead;
    typeAhead.keysMayOvertakePointer = true;
    const answers: (() => void)[] = [];
    typeAhead.roundTrip = () => new Promise<void>((answer) => answers.push(answer));
    const heard: string[] = [];
    const listen = (event: KeyboardEvent) => {
      heard.push(event.key);
      started(event.key, h);
    };
    window.addEventListener("keydown", listen);
    unbind.push(() => window.removeEventListener("keydown", listen));
    const pointer = (type: string, at: number, init: PointerEventInit = {}) =>
      document.body.dispatchEvent(eventAt(new PointerEvent(type, { bubbles: true, ...init }), at));
    /** Dispatches a key (down and up) at its time, to where the focus is; answers its down. */
    const key = (name: string, at: number, init: KeyboardEventInit = {}) =>
      ["keydown", "keyup"].map((type) => {
        const event = new KeyboardEvent(type, {
          key: name,
          bubbles: true,
          cancelable: true,
          ...init,
        });
        (document.activeElement ?? document.body).dispatchEvent(eventAt(event, at));
        return event;
      })[0];
    /** Dispatches each key of the text, a millisecond apart. */
    const keys = (text: string, at: number) => Array.from(text).map((name, i) => key(name, at + i));
    /** Answers the calls to the host made so far, and lets what waits on them run. */
    const answer = async () => {
      await vi.advanceTimersByTimeAsync(0);
      for (const call of answers.splice(0)) call();
      await vi.advanceTimersByTimeAsync(0);
    };
    const field = h.stage.querySelector<HTMLTextAreaElement>(".type-ahead")!;
    return { h, field, heard, pointer, key, keys, answer, at: performance.now() };
  }

  it("are the text of a card made at the release they reached the page before", async () => {
    const { h, field, heard, pointer, keys, answer, at } = pressing();
    pointer("pointerdown", at);
    h.controller.content.holdKeysBack();
    // N, a tool's A: typed after the release, they come before it.
    keys("nap", at + 30);
    pointer("pointerup", at + 20);
    h.controller.content.holdTyping();
    expect(field.value).toBe("nap");
    await answer();
    await answer();
    expect(heard).toEqual([]);
  });

  it("go on to the canvas, in order, once no release typed before them is on its way", async () => {
    const { h, heard, pointer, keys, answer, at } = pressing();
    pointer("pointerdown", at);
    h.controller.content.holdKeysBack();
    keys("fi", at + 30);
    pointer("pointerup", at + 20);
    expect(heard).toEqual([]);
    await answer();
    expect(heard).toEqual(["f", "i"]);
    // Keys that come later are the canvas's at once.
    keys("x", at + 40);
    expect(heard).toEqual(["f", "i", "x"]);
  });

  // A pointer event typed after the keys shows that none typed before them still waits; one
  // typed before them may be followed by more (a second click's), so the host is asked again.
  it.each([
    ["after them", 35, 1],
    ["before them", 25, 2],
  ])(
    "go on once asked of the host when a move typed %s comes meanwhile (%i calls)",
    async (_, moveAt, calls) => {
      const { h, heard, pointer, keys, answer, at } = pressing();
      pointer("pointerdown", at);
      h.controller.content.holdKeysBack();
      pointer("pointerup", at + 10);
      keys("f", at + 30);
      await vi.advanceTimersByTimeAsync(0);
      pointer("pointermove", at + moveAt);
      for (let call = 1; call < calls; call++) {
        await answer();
        expect(heard).toEqual([]);
      }
      await answer();
      expect(heard).toEqual(["f"]);
    },
  );

  it("wait for a second press's release, where a double-click makes the card that takes them", async () => {
    const { h, field, heard, pointer, keys, answer, at } = pressing();
    pointer("pointerdown", at);
    h.controller.content.holdKeysBack();
    pointer("pointerup", at + 10);
    await vi.advanceTimersByTimeAsync(0);
    // The second press comes while the host is asked; the keys typed after its release too.
    pointer("pointerdown", at + 90);
    h.controller.content.holdKeysBack();
    keys("Buy", at + 140);
    await answer();
    expect(heard).toEqual([]);
    pointer("pointerup", at + 130);
    h.controller.content.holdTyping();
    expect(field.value).toBe("Buy");
  });

  it("that start a card themselves make the rest its text", async () => {
    // N starts a card as the canvas's key map does.
    const { h, field, heard, pointer, keys, answer, at } = pressing((key, h) => {
      if (key === "n") h.controller.content.holdTyping();
    });
    pointer("pointerdown", at);
    h.controller.content.holdKeysBack();
    keys("nTea", at + 30);
    pointer("pointerup", at + 20);
    await answer();
    expect(heard).toEqual(["n"]);
    expect(field.value).toBe("Tea");
  });

  it.each([
    ["a command, which keeps its own default (a paste)", "v", { ctrlKey: true }],
    ["Tab, which moves the focus on", "Tab", {}],
  ])("go on before %s", (_, name, init) => {
    const { h, heard, pointer, key, keys, at } = pressing();
    pointer("pointerdown", at);
    h.controller.content.holdKeysBack();
    keys("f", at + 10);
    const passing = key(name, at + 20, init);
    expect(heard).toEqual(["f", name]);
    expect(passing.defaultPrevented).toBe(false);
  });

  it("are not held back outside the shell, where keys and presses come in order", () => {
    const { h, heard, pointer, keys, at } = pressing();
    h.controller.view.stage!.nearLayer.typeAhead.keysMayOvertakePointer = false;
    pointer("pointerdown", at);
    h.controller.content.holdKeysBack();
    keys("f", at + 10);
    expect(heard).toEqual(["f"]);
  });
});

describe("while the view zooms", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  const note = () => noteCard("n", { x: 0, y: 0, w: 4, h: 3 });

  it("keeps a face's layout, scaled onto its card, and lays it out again once the zoom rests", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const h = viewHarness();
    h.controller.content.setTextLoader(memoryTexts(new Map([["n", "# Note\n\nWords"]])));
    showCards(h, [note()], { x: 2, y: 1.5, zoom: 100 });
    const face = nearOf(h, "n") as HTMLElement;
    // The card lies at screen (200, 150), 400 by 300 px.
    const laidOut = { width: face.style.width, font: face.style.getPropertyValue("--card-font") };
    expect(laidOut.width).toBe("400px");
    for (const zoom of [150, 200]) {
      look(h, { x: 2, y: 1.5, zoom });
      const origin = { x: 400 - 2 * zoom, y: 300 - 1.5 * zoom };
      expect(face.style.transform).toBe(
        `translate(${origin.x}px, ${origin.y}px) scale(${zoom / 100}, ${zoom / 100})`,
      );
      expect({
        width: face.style.width,
        font: face.style.getPropertyValue("--card-font"),
      }).toEqual(laidOut);
    }
    // Once the zoom has rested, a frame comes by itself and lays the face out at its size.
    expect(h.frames.pending).toBe(0);
    vi.advanceTimersByTime(zoomSettleMs);
    expect(h.frames.pending).toBe(1);
    h.step(zoomSettleMs);
    expect(face.style.width).toBe("800px");
    expect(face.style.transform).toBe("translate(0px, 0px)");
  });

  it("lays out a face first shown during a zoom, and one being edited, at its size", () => {
    const h = viewHarness();
    h.controller.content.setTextLoader(memoryTexts(new Map([["n", "# Note\n\nWords"]])));
    // From afar the card has no face; the first frame close up lays it out.
    showCards(h, [note()], { x: 2, y: 1.5, zoom: 10 });
    expect(nearOf(h, "n")).toBeUndefined();
    look(h, { x: 2, y: 1.5, zoom: 100 });
    const face = nearOf(h, "n") as HTMLElement;
    expect([face.style.width, face.style.transform]).toEqual(["400px", "translate(200px, 150px)"]);
    h.controller.content.editUnits("n");
    h.step();
    look(h, { x: 2, y: 1.5, zoom: 200 });
    expect([face.style.width, face.style.transform]).toEqual(["800px", "translate(0px, 0px)"]);
  });

  it("cuts the holes of a scaled face in the units of its layout", () => {
    const h = viewHarness();
    const big = squareCard("big", 0, 0, { rect: { x: 0, y: 0, w: 4, h: 3 } });
    const small = squareCard("small", 3, 2);
    showCards(h, [big, small], { x: 2, y: 1.5, zoom: 100 });
    const atRest = nearOf(h, "big")?.style.clipPath;
    expect(atRest).toBe('path(evenodd, "M-24 -24H424V324H-24ZM300 200H400V300H300Z")');
    look(h, { x: 2, y: 1.5, zoom: 200 });
    expect(nearOf(h, "big")?.style.transform).toContain("scale(2, 2)");
    expect(nearOf(h, "big")?.style.clipPath).toBe(atRest);
  });
});
