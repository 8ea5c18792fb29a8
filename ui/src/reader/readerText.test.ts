import { describe, expect, it } from "vitest";
import type { Attachment, Card } from "../model/card";
import { defaultRates } from "../model/rates";
import {
  attachmentIconName,
  attachmentLabel,
  fileExtensionLabel,
  homePageOf,
  readerKindText,
  readerLayoutOf,
} from "./readerText";

const at = "2026-03-05T10:00:00.000Z";

function card(fields: Partial<Card>): Card {
  return {
    id: "c",
    title: "Card",
    type: "task",
    rect: { x: 0, y: 0, w: 1, h: 1 },
    hours: 1,
    progress: 0,
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    createdAt: at,
    updatedAt: at,
    ...fields,
  };
}

const file = (type: "pdf" | "epub" | "audio" | "docx" | "text", name: string) =>
  card({
    type: type === "docx" ? "document" : (type as Card["type"]),
    source: {
      kind: "file",
      type: type === "docx" ? "document" : type,
      originalName: name,
      assetPath: `Files/${name}`,
    },
  });

describe("layout and home page", () => {
  it.each([
    ["an audio file", file("audio", "talk.mp3"), "recording", "main"],
    ["a text file", file("text", "notes.md"), "text", "main"],
    [
      "a captured page",
      card({
        source: {
          kind: "link",
          url: "https://a.b/",
          type: "article",
          domain: "a.b",
          pagePath: "Pages/a.md",
        },
      }),
      "text",
      "main",
    ],
    ["a PDF", file("pdf", "paper.pdf"), "elsewhere", "document"],
    ["an EPUB", file("epub", "book.epub"), "elsewhere", "document"],
    ["a DOCX", file("docx", "memo.docx"), "elsewhere", "main"],
    ["a task", card({}), "elsewhere", "main"],
  ])("%s is laid out as %s and opens on %s", (_name, given, layout, home) => {
    expect(readerLayoutOf(given)).toBe(layout);
    expect(homePageOf(given, true)).toBe(home);
  });

  it("opens a document card on its main page while no document view is plugged in", () => {
    expect(homePageOf(file("pdf", "paper.pdf"), false)).toBe("main");
  });
});

describe("fileExtensionLabel", () => {
  it.each([
    ["notes.docx", "DOCX"],
    ["archive.tar.gz", "GZ"],
    ["README", "file"],
    [".hidden", "file"],
    ["trailing.", "file"],
  ])("%s gives %s", (name, label) => expect(fileExtensionLabel(name)).toBe(label));
});

describe("attachment labels and icons", () => {
  const note = (addedAt: string): Attachment => ({ id: "n", kind: "note", path: "a.md", addedAt });
  it.each<[Attachment, string, string]>([
    [note(at), "Note · Mar 5, 2026", "note"],
    [note("not a date"), "Note", "note"],
    [
      { id: "l", kind: "link", url: "https://x.org/a", title: "x.org/a", addedAt: at },
      "x.org/a",
      "link",
    ],
    [{ id: "i", kind: "image", name: "a.png", path: "p/a.png", addedAt: at }, "a.png", "file"],
    [
      { id: "f", kind: "file", name: "talk.mp3", path: "p/talk.mp3", addedAt: at },
      "talk.mp3",
      "play",
    ],
    [
      { id: "p", kind: "file", name: "a.pdf", path: "p/a.pdf", preview: "q.jpg", addedAt: at },
      "a.pdf",
      "file",
    ],
  ])("%o reads %s with icon %s", (attachment, label, icon) => {
    expect(attachmentLabel(attachment)).toBe(label);
    expect(attachmentIconName(attachment)).toBe(icon);
  });
});

describe("readerKindText", () => {
  const note = card({ type: "article", source: { kind: "markdown", path: "Notes/a.md" } });
  const words = (count: number) => Array.from({ length: count }, () => "word").join(" ");

  it("names both times when hours set by hand differ from the text's reading time", () => {
    expect(readerKindText(note, { text: words(4760), rates: defaultRates })).toBe(
      "Note · 1h set by you · 20m estimated read",
    );
  });

  it("names the hours once when both give the same text, or when the text has no words", () => {
    expect(readerKindText(note, { text: words(238 * 60), rates: defaultRates })).toBe("Note · 1h");
    expect(readerKindText(note, { text: "", rates: defaultRates })).toBe("Note · 1h");
  });

  it("leaves the hours of a reading-sized book to its key and counts its pages", () => {
    const book = card({
      type: "book",
      source: { kind: "book", author: "Frank Herbert" },
      estimate: { kind: "derived", basis: { measure: "pages", count: 320 } },
    });
    expect(readerKindText(book, { rates: defaultRates, pages: 320 })).toBe(
      "Book · Frank Herbert · 320 pages",
    );
    expect(readerKindText(book, { rates: defaultRates, pages: 1 })).toBe(
      "Book · Frank Herbert · 1 page",
    );
  });

  it("gives a failed card's reason after its unknown time", () => {
    const failed = card({
      type: "article",
      source: { kind: "link", url: "http://127.0.0.1/gone", type: "article", domain: "127.0.0.1" },
      estimate: { kind: "failed", reason: "The page answered HTTP 404" },
    });
    expect(readerKindText(failed, { rates: defaultRates })).toBe(
      "Article · 127.0.0.1 (time unknown) · Time unknown · The page answered HTTP 404",
    );
  });
});
