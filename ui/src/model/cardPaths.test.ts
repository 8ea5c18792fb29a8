import { describe, expect, it } from "vitest";
import type { Attachment, CardSource } from "./card";
import { cardFilePaths, rebaseCardPaths, relocateCardFiles } from "./cardPaths";
import { fixedNow, makeCard } from "./testCards";

const attachments: Attachment[] = [
  { id: "x1", kind: "link", url: "https://a.org", title: "a.org", addedAt: "t" },
  { id: "x2", kind: "note", path: "Attachments/card1/n.md", addedAt: "t" },
  {
    id: "x3",
    kind: "file",
    name: "s.pdf",
    path: "Attachments/card1/s.pdf",
    preview: "Attachments/card1/s.png",
    addedAt: "t",
  },
  { id: "x4", kind: "image", name: "i.png", path: "Attachments/card1/i.png", addedAt: "t" },
];

const pageSource = (pagePath: string): CardSource => ({
  kind: "link",
  url: "https://a.org/x",
  type: "article",
  domain: "a.org",
  pagePath,
});

describe("cardFilePaths", () => {
  it("lists the source file, the cover, then each non-link attachment and its preview", () => {
    const card = makeCard({
      source: { kind: "file", type: "pdf", originalName: "b.pdf", assetPath: "Files/b.pdf" },
      cover: ".pellory/covers/card1.jpg",
      attachments,
    });
    expect(cardFilePaths(card)).toEqual([
      "Files/b.pdf",
      ".pellory/covers/card1.jpg",
      "Attachments/card1/n.md",
      "Attachments/card1/s.pdf",
      "Attachments/card1/s.png",
      "Attachments/card1/i.png",
    ]);
  });

  it.each([
    ["Pages/A page/page.md", ["Pages/A page"]],
    ["page.md", ["page.md"]],
    ["/page.md", []],
    ["../Other/page.md", []],
    ["Pages/../../Other/page.md", []],
    ["", []],
  ])("owns the folder of the captured page %j", (pagePath, paths) => {
    expect(cardFilePaths(makeCard({ source: pageSource(pagePath) }))).toEqual(paths);
  });

  it.each([
    [{ kind: "file", type: "epub", originalName: "a", assetPath: "" } as CardSource],
    [{ kind: "markdown", path: "./" } as CardSource],
    [{ kind: "markdown", path: "Notes/.." } as CardSource],
    [{ kind: "markdown", path: "../Other canvas/a.md" } as CardSource],
    [{ kind: "markdown", path: "/home/a.md" } as CardSource],
  ])("never lists the canvas folder itself or a path outside it, for %j", (source) => {
    expect(cardFilePaths(makeCard({ source, cover: "" }))).toEqual([]);
  });
});

describe("rebaseCardPaths", () => {
  const card = makeCard({
    source: { kind: "markdown", path: "Notes/Old/a.md" },
    cover: "Notes/Old",
    attachments,
  });

  it("moves paths equal to or under the old folder", () => {
    const moved = rebaseCardPaths(card, "Notes/Old", "Notes/New");
    expect(moved.source).toEqual({ kind: "markdown", path: "Notes/New/a.md" });
    expect(moved.cover).toBe("Notes/New");
    expect(moved.attachments).toBe(card.attachments);
    expect(moved.updatedAt).toBe(card.updatedAt);
  });

  it("does not move a path that only starts with the folder's name", () => {
    const other = makeCard({ source: { kind: "markdown", path: "Notes/Older/a.md" } });
    expect(rebaseCardPaths(other, "Notes/Old", "Notes/New")).toBe(other);
  });

  it("rewrites attachment paths and previews but never links", () => {
    const moved = rebaseCardPaths(card, "Attachments/card1", "Attachments/z");
    expect(moved.attachments?.map((a) => ("path" in a ? a.path : a.url))).toEqual([
      "https://a.org",
      "Attachments/z/n.md",
      "Attachments/z/s.pdf",
      "Attachments/z/i.png",
    ]);
    expect(moved.attachments?.[0]).toBe(card.attachments?.[0]);
    expect(moved.attachments?.[2]).toMatchObject({ preview: "Attachments/z/s.png" });
    expect(card.attachments?.[2]).toMatchObject({ preview: "Attachments/card1/s.png" });
  });

  it("returns the very same card when no path is under the old folder", () => {
    expect(rebaseCardPaths(card, "Elsewhere", "Other")).toBe(card);
  });

  it("moves a captured page's path", () => {
    const linked = makeCard({ source: pageSource("Pages/P/page.md") });
    expect(rebaseCardPaths(linked, "Pages/P", "Pages/Q").source).toMatchObject({
      pagePath: "Pages/Q/page.md",
    });
  });
});

describe("relocateCardFiles", () => {
  const card = makeCard({
    id: "abc",
    rect: { x: 10, y: 10, w: 2, h: 3 },
    source: { kind: "file", type: "pdf", originalName: "b.pdf", assetPath: "Files/abc/b-abc.pdf" },
    cover: ".pellory/covers/abc.jpg",
    units: [
      { id: "abc-u1", title: "One", hours: 0.5, done: true },
      { id: "abc-u2", title: "Two", hours: 0.5, done: false },
    ],
    attachments: [
      { id: "att", kind: "note", path: "Attachments/abc/n.md", addedAt: "t" },
      { id: "lnk", kind: "link", url: "https://abc.org", title: "abc", addedAt: "t" },
    ],
  });

  it("renames the first occurrence of the id in paths and part ids, and centres the copy", () => {
    const copy = relocateCardFiles(card, { x: 0, y: 0 }, "new$&id", fixedNow);
    expect(copy.id).toBe("new$&id");
    expect(copy.source).toMatchObject({ assetPath: "Files/new$&id/b-abc.pdf" });
    expect(copy.cover).toBe(".pellory/covers/new$&id.jpg");
    expect(copy.units?.map((u) => u.id)).toEqual(["new$&id-u1", "new$&id-u2"]);
    expect(copy.units?.[0].done).toBe(true);
    expect(copy.attachments?.[0]).toEqual({
      id: "att",
      kind: "note",
      path: "Attachments/new$&id/n.md",
      addedAt: "t",
    });
    expect(copy.attachments?.[1]).toBe(card.attachments?.[1]);
    expect(copy.rect).toEqual({ x: -1, y: -1.5, w: 2, h: 3 });
    expect(copy.createdAt).toBe(fixedNow.toISOString());
    expect(copy.updatedAt).toBe(fixedNow.toISOString());
    expect(card.id).toBe("abc");
  });
});
