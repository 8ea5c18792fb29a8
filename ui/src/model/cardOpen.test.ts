import { describe, expect, it } from "vitest";
import type { CardSource } from "./card";
import { displayKind, kindFromSource } from "./card";
import {
  browserUrl,
  cardDocumentFile,
  cardMediaFile,
  cardReadablePath,
  cardTextFile,
  openModeOf,
} from "./cardOpen";
import { makeCard } from "./testCards";

const file = (type: string, assetPath = "Files/x"): CardSource =>
  ({ kind: "file", type, originalName: "x", assetPath }) as CardSource;
const link = (type: string, pagePath?: string): CardSource =>
  ({
    kind: "link",
    url: "https://example.org/a",
    type,
    domain: "example.org",
    pagePath,
  }) as CardSource;

describe("what a card opens with", () => {
  it.each([
    ["a markdown note", { kind: "markdown", path: "Notes/a.md" }, "reader", "Notes/a.md"],
    ["a markdown note without a path", { kind: "markdown", path: "" }, "reader", undefined],
    ["a text file", file("text", "Files/a.txt"), "reader", "Files/a.txt"],
    ["a pdf", file("pdf"), "reader", undefined],
    ["an epub without a stored copy", file("epub", ""), "system", undefined],
    ["an audio file", file("audio"), "player", undefined],
    ["a docx", file("document"), "system", undefined],
    ["an article with a page", link("article", "Pages/a/page.md"), "reader", "Pages/a/page.md"],
    ["an article without a page", link("article"), "browser", undefined],
    ["a film page", link("film"), undefined, undefined],
    ["a manual task", { kind: "manual" }, undefined, undefined],
    ["a book", { kind: "book" }, undefined, undefined],
  ])("%s", (_, source, mode, readable) => {
    const card = makeCard({ source: source as CardSource });
    expect(openModeOf(card)).toBe(mode);
    expect(cardReadablePath(card)).toBe(readable);
  });

  it("names the document, media and text files", () => {
    expect(cardDocumentFile(makeCard({ source: file("pdf", "Files/a.pdf") }))).toBe("Files/a.pdf");
    expect(cardDocumentFile(makeCard({ source: file("epub", "Files/b.epub") }))).toBe(
      "Files/b.epub",
    );
    expect(cardMediaFile(makeCard({ source: file("video", "Files/v.mp4") }))).toBe("Files/v.mp4");
    expect(cardTextFile(makeCard({ source: file("pdf") }))).toBeUndefined();
  });

  it("never names the canvas folder itself as a card's file", () => {
    expect(cardTextFile(makeCard({ source: { kind: "markdown", path: "." } }))).toBeUndefined();
    expect(cardMediaFile(makeCard({ source: file("audio", "") }))).toBeUndefined();
  });

  it("opens browser addresses only for material that is not a catalogue page", () => {
    expect(browserUrl(makeCard({ source: link("video") }))).toBe("https://example.org/a");
    expect(browserUrl(makeCard({ source: link("book") }))).toBeUndefined();
  });
});

describe("kinds from sources", () => {
  it.each([
    [{ kind: "manual" }, "task"],
    [{ kind: "book" }, "book"],
    [link("unknown"), "article"],
    [link("playlist"), "playlist"],
    [file("epub"), "book"],
    [file("video"), "video"],
    [file("text"), "document"],
    [{ kind: "markdown", path: "a" }, "document"],
  ])("kindFromSource(%j) is %s", (source, kind) => {
    expect(kindFromSource(source as CardSource)).toBe(kind);
  });

  it("shows markdown cards as notes", () => {
    expect(
      displayKind(makeCard({ type: "document", source: { kind: "markdown", path: "a" } })),
    ).toBe("note");
    expect(displayKind(makeCard({ type: "document", source: file("pdf") }))).toBe("document");
  });
});
