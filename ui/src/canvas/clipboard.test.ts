import { describe, expect, it, vi } from "vitest";
import {
  bindClipboard,
  canvasExport,
  cardClipboardText,
  isCanvasRelativePath,
  parseCardClipboard,
} from "./clipboard";
import type { ClipboardHooks, ClipboardPage, ClipboardWorkspace } from "./clipboard";
import type { Card } from "../model/card";
import { createScene } from "../model/scene";
import { makeCard } from "../model/testCards";

const card = makeCard({ id: "c1", title: "Reading list" });

function recordText(fields: Record<string, unknown>): string {
  return JSON.stringify({ hollowmere: 1, kind: "card", canvasId: "My canvas", card, ...fields });
}

function withCard(fields: Partial<Card>): string {
  return recordText({ card: { ...card, ...fields } });
}

describe("card clipboard record", () => {
  it("is two-space JSON with the marker first and no final newline", () => {
    const text = cardClipboardText("My canvas", card);
    expect(text).toBe(
      JSON.stringify({ hollowmere: 1, kind: "card", canvasId: "My canvas", card }, null, 2),
    );
    expect(
      text.startsWith('{\n  "hollowmere": 1,\n  "kind": "card",\n  "canvasId": "My canvas"'),
    ).toBe(true);
    expect(text.endsWith("\n")).toBe(false);
  });

  it("parses back, also with white space around it", () => {
    const parsed = parseCardClipboard(`\n  ${cardClipboardText("My canvas", card)}  \n`);
    expect(parsed).toEqual({ hollowmere: 1, kind: "card", canvasId: "My canvas", card });
  });

  it.each([
    ["plain text", "hello"],
    ["broken JSON", "{ nope"],
    ["a string marker", recordText({ hollowmere: "1" })],
    ["a label record", recordText({ kind: "label" })],
    ["no canvas id", recordText({ canvasId: 3 })],
    ["a record that is not a card", recordText({ card: { id: "x" } })],
  ])("is not read from %s", (_, text) => {
    expect(parseCardClipboard(text)).toBeUndefined();
  });
});

describe("pasted records are checked before use", () => {
  const file = (assetPath: string): Partial<Card> => ({
    source: { kind: "file", type: "pdf", originalName: "a.pdf", assetPath },
  });
  const link = (url: string, coverUrl?: string): Partial<Card> => ({
    source: { kind: "link", url, type: "article", domain: "example.com", coverUrl },
  });

  it.each([
    ["a canvas id with a slash", recordText({ canvasId: "../other" })],
    ["a canvas id of ..", recordText({ canvasId: ".." })],
    ["an empty canvas id", recordText({ canvasId: "" })],
    ["a card id with a slash", withCard({ id: "../../x" })],
    ["a file path going up", withCard(file("Files/../../../etc/passwd"))],
    ["an absolute file path", withCard(file("/etc/passwd"))],
    ["a backslash path", withCard(file("Files\\..\\x"))],
    ["a drive path", withCard(file("C:/Windows/x"))],
    ["the canvas folder itself", withCard(file("./"))],
    ["a markdown path going up", withCard({ source: { kind: "markdown", path: "../x.md" } })],
    ["a cover going up", withCard({ cover: "../../cover.png" })],
    ["a local address", withCard(link("file:///etc/passwd"))],
    ["a script address", withCard(link("javascript:alert(1)"))],
    ["a local cover address", withCard(link("https://example.com", "file:///x.png"))],
    [
      "an attachment going up",
      withCard({ attachments: [{ kind: "note", id: "n", addedAt: "t", path: "../n.md" }] }),
    ],
    [
      "a preview going up",
      withCard({
        attachments: [
          { kind: "file", id: "f", addedAt: "t", name: "a", path: "a", preview: "/p.png" },
        ],
      }),
    ],
    [
      "a link attachment to a local file",
      withCard({
        attachments: [{ kind: "link", id: "l", addedAt: "t", url: "file:///x", title: "x" }],
      }),
    ],
  ])("refuses %s", (_, text) => {
    expect(parseCardClipboard(text)).toBeUndefined();
  });

  it.each([
    ["a file inside the canvas", withCard(file("Files/c1/a.pdf"))],
    ["a file without a stored copy", withCard(file(""))],
    ["a web link and cover", withCard(link("https://example.com/a", "http://example.com/c.png"))],
    [
      "notes and link attachments",
      withCard({
        attachments: [
          { kind: "note", id: "n", addedAt: "t", path: "Attachments/c1/n.md" },
          { kind: "link", id: "l", addedAt: "t", url: "https://example.com", title: "x" },
        ],
      }),
    ],
  ])("accepts %s", (_, text) => {
    expect(parseCardClipboard(text)).toBeDefined();
  });

  it.each([
    ["Files/a.pdf", true],
    ["./Files/a.pdf", true],
    ["", true],
    [".", false],
    ["a/../b", false],
    ["a\u0000b", false],
  ])("path %j stays inside the canvas: %s", (path, inside) => {
    expect(isCanvasRelativePath(path)).toBe(inside);
  });
});

type Listener = (event: unknown) => void;

interface FakeElement {
  tagName: string;
  isContentEditable?: boolean;
  selectionStart?: number;
  selectionEnd?: number;
  contains?(other: unknown): boolean;
}

/** A page with its focus and selected text: the body and nothing selected unless given. */
function fakeDocument() {
  const listeners = new Map<string, Listener>();
  return {
    activeElement: { tagName: "BODY" } as FakeElement,
    selectedText: "",
    getSelection() {
      const text = this.selectedText;
      return { rangeCount: text === "" ? 0 : 1, isCollapsed: text === "" };
    },
    addEventListener: (type: string, listener: Listener) => listeners.set(type, listener),
    removeEventListener: (type: string) => listeners.delete(type),
    fire: (type: string, event: unknown) => listeners.get(type)?.(event),
    listeners,
  };
}

function clipboardEvent(target: unknown, data: { text?: string; files?: unknown[] } = {}) {
  const stored = new Map<string, string>();
  return {
    target,
    defaultPrevented: false,
    preventDefault() {
      this.defaultPrevented = true;
    },
    clipboardData: {
      files: data.files ?? [],
      getData: () => data.text ?? "",
      setData: (type: string, text: string) => stored.set(type, text),
    },
    stored,
  };
}

function setup(overrides: Partial<ClipboardHooks> = {}, selection: string | null = "RECORD") {
  const doc = fakeDocument();
  const workspace: ClipboardWorkspace = {
    selectionAsClipboardText: () => selection,
    pasteText: vi.fn(),
    app: { placementPoint: { x: 3, y: 4 } },
  };
  const hooks: ClipboardHooks = {
    canvasHidden: () => false,
    copyInk: () => undefined,
    pasteInk: () => false,
    pasteFiles: vi.fn(),
    ...overrides,
  };
  const remove = bindClipboard(workspace, hooks, doc as unknown as ClipboardPage);
  return { doc, workspace, hooks, remove };
}

const canvasTarget = { tagName: "CANVAS" };
const field = (start = 0, end = 0): FakeElement => ({
  tagName: "INPUT",
  selectionStart: start,
  selectionEnd: end,
});
const editorLine = { tagName: "DIV", isContentEditable: true };
const editor: FakeElement = {
  tagName: "DIV",
  isContentEditable: true,
  contains: (other) => other === editorLine,
};

describe("bindClipboard", () => {
  it("copies the current card's record, or the ink selection first", () => {
    const { doc } = setup();
    const event = clipboardEvent(canvasTarget);
    doc.fire("copy", event);
    expect(event.stored.get("text/plain")).toBe("RECORD");
    expect(event.defaultPrevented).toBe(true);
    const inked = setup({ copyInk: () => "INK" });
    const inkEvent = clipboardEvent(canvasTarget);
    inked.doc.fire("copy", inkEvent);
    expect(inkEvent.stored.get("text/plain")).toBe("INK");
  });

  // A copy the page lets run with nothing selected empties the system clipboard, so it runs
  // only where text is selected; elsewhere the copy is stopped and the clipboard kept.
  const selectedField = field(2, 5);
  const emptyField = field(3, 3);
  it.each([
    ["the canvas with no card selected", canvasTarget, null, false, "", false],
    ["the canvas with text selected beside it", canvasTarget, null, false, "words", true],
    ["the Progress view", canvasTarget, null, true, "", false],
    ["the reader with text selected", canvasTarget, null, true, "words", true],
    ["a field with text selected", selectedField, selectedField, false, "", true],
    ["a field with only its caret", emptyField, emptyField, false, "words", false],
    ["an editor with text selected", editorLine, editor, false, "words", true],
  ])("copies in %s only what is selected", (_, target, focused, hidden, selected, runs) => {
    const { doc } = setup({ canvasHidden: () => hidden }, null);
    if (focused !== null) doc.activeElement = focused;
    doc.selectedText = selected;
    const copy = clipboardEvent(target);
    doc.fire("copy", copy);
    expect(copy.defaultPrevented).toBe(!runs);
    expect(copy.stored.size).toBe(0);
  });

  it("leaves a copy to the field or editor that made it", () => {
    const { doc } = setup();
    doc.activeElement = editor;
    const copy = clipboardEvent(editorLine);
    copy.preventDefault();
    copy.clipboardData.setData("text/plain", "a line");
    doc.fire("copy", copy);
    expect(copy.stored.get("text/plain")).toBe("a line");
  });

  it.each([
    ["a focused field", field(), true, false],
    ["a line of the focused editor", editorLine, true, false],
    ["the open reader", canvasTarget, false, true],
  ])("leaves a paste in %s to it", (_, target, focusIt, hidden) => {
    const { doc, workspace } = setup({ canvasHidden: () => hidden });
    if (focusIt) doc.activeElement = target === editorLine ? editor : target;
    const paste = clipboardEvent(target, { text: "hello" });
    doc.fire("paste", paste);
    expect(paste.defaultPrevented).toBe(false);
    expect(workspace.pasteText).not.toHaveBeenCalled();
  });

  it("takes a paste aimed at a field that was hidden with the caret in it", () => {
    const { doc, workspace } = setup();
    const paste = clipboardEvent(field(), { text: "https://example.com/a" });
    doc.fire("paste", paste);
    expect(paste.defaultPrevented).toBe(true);
    expect(workspace.pasteText).toHaveBeenCalledWith("https://example.com/a", { x: 3, y: 4 });
  });

  it("leaves a paste that an editor took, though the editor has left the page", () => {
    // The editor of a new card turns a pasted link into a card and is gone before the
    // event reaches the document: its target no longer reports itself as editable.
    const { doc, workspace } = setup();
    const paste = clipboardEvent({ tagName: "DIV" }, { text: "https://example.com/a" });
    paste.preventDefault();
    doc.fire("paste", paste);
    expect(workspace.pasteText).not.toHaveBeenCalled();
  });

  it.each([
    ["the reader, onto its card", true, true],
    ["the Progress view, nowhere", false, false],
  ])("hands files pasted while the canvas is covered to %s", (_, takes, handed) => {
    const { doc, hooks } = setup({ canvasHidden: () => true, takesFilesWhileHidden: () => takes });
    const paste = clipboardEvent(canvasTarget, { files: ["f"] });
    doc.fire("paste", paste);
    expect(paste.defaultPrevented).toBe(handed);
    expect(vi.mocked(hooks.pasteFiles).mock.calls.length).toBe(handed ? 1 : 0);
  });

  it("hands files to the file hook and text to the ink tool, then the workspace", () => {
    const { doc, workspace, hooks } = setup({ pasteInk: (text) => text === "INK" });
    doc.fire("paste", clipboardEvent(canvasTarget, { files: ["f"] }));
    expect(hooks.pasteFiles).toHaveBeenCalledWith(["f"]);
    doc.fire("paste", clipboardEvent(canvasTarget, { text: "INK" }));
    expect(workspace.pasteText).not.toHaveBeenCalled();
    doc.fire("paste", clipboardEvent(canvasTarget, { text: "a note" }));
    expect(workspace.pasteText).toHaveBeenCalledWith("a note", { x: 3, y: 4 });
  });

  it("can be removed", () => {
    const { doc, remove } = setup();
    remove();
    expect(doc.listeners.size).toBe(0);
  });
});

describe("canvasExport", () => {
  it("builds the canvas record from the store", async () => {
    const a = makeCard({ id: "a" });
    const b = makeCard({ id: "b" });
    const group = { id: "g", title: "G", cardIds: ["a", "b"] };
    const archived = makeCard({ id: "z" });
    const line = { at: "2026-01-01T00:00:00.000Z", cardId: "a", fill: 1, doneHours: 1 };
    const store = {
      loadScene: async () => createScene([a, b], [group]),
      listArchive: async () => [{ card: archived, archivedAt: "t" }],
      readProgress: async () => [line],
    };
    expect(await canvasExport(store, { id: "c", title: "Canvas" })).toEqual({
      id: "c",
      title: "Canvas",
      cards: [a, b],
      archived: [archived],
      groups: [group],
      events: [line],
    });
  });
});
