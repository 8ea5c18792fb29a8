import { describe, expect, it } from "vitest";
import type { Attachment } from "./card";
import {
  addAttachments,
  attachmentCount,
  attachmentKindsSummary,
  attachmentPaths,
  attachmentsSummary,
  attachmentTile,
  attachmentTitle,
  createFileAttachment,
  createLinkAttachment,
  createNoteAttachment,
  findAttachment,
  isMediaOrLinkAttachment,
  removeCardAttachment,
  sortedAttachments,
  withPreview,
} from "./attachments";
import { fixedNow, makeCard } from "./testCards";

const makePath = (id: string, extension: string) => `Attachments/c/${id}.${extension}`;
const note: Attachment = { id: "n", kind: "note", path: "a/n.md", addedAt: "t" };
const image: Attachment = { id: "i", kind: "image", name: "p.png", path: "a/p.png", addedAt: "t" };
const file: Attachment = { id: "f", kind: "file", name: "s.pdf", path: "a/s.pdf", addedAt: "t" };
const link: Attachment = {
  id: "l",
  kind: "link",
  url: "https://a.org",
  title: "a.org",
  addedAt: "t",
};

describe("making attachments", () => {
  it.each([
    ["Photo.JPG", "image", "jpg"],
    ["notes.pdf", "file", "pdf"],
    ["README", "file", ""],
    ["diagram.svg", "image", "svg"],
  ])("a dropped %j is a %s stored with the extension %j", (name, kind, extension) => {
    const attachment = createFileAttachment(name, makePath, fixedNow);
    expect(attachment.kind).toBe(kind);
    expect(attachment).toMatchObject({ name, addedAt: fixedNow.toISOString() });
    expect(attachment).toHaveProperty("path", makePath(attachment.id, extension));
  });

  it.each([
    ["https://www.example.org/page/", "example.org/page"],
    ["HTTP://WWW.Example.org", "Example.org"],
    ["ftp+x.y://host/file", "host/file"],
    ["example.org//", "example.org/"],
  ])("titles a link to %j as %j", (address, title) => {
    expect(createLinkAttachment(address, fixedNow)).toMatchObject({
      kind: "link",
      url: address,
      title,
    });
  });

  it("makes a note at a Markdown path", () => {
    const made = createNoteAttachment(makePath, fixedNow);
    expect(made).toEqual({
      id: made.id,
      kind: "note",
      path: makePath(made.id, "md"),
      addedAt: fixedNow.toISOString(),
    });
  });

  it("sets a preview only on files", () => {
    expect(withPreview(file, "a/s.png")).toEqual({ ...file, preview: "a/s.png" });
    expect(withPreview(image, "a/x.png")).toBe(image);
    const previewed = withPreview(file, "a/s.png");
    expect(withPreview(previewed, "a/s.png")).toBe(previewed);
  });
});

describe("reading attachments", () => {
  it("orders notes, then images, then files and links as stored", () => {
    const card = makeCard({ attachments: [link, note, file, image] });
    expect(sortedAttachments(card)).toEqual([note, image, link, file]);
    expect(sortedAttachments(makeCard())).toEqual([]);
  });

  it.each([
    [note, "Note", "note", false],
    [image, "p.png", "image", false],
    [link, "a.org", "icon", true],
    [{ ...file, preview: "a/s.png" }, "s.pdf", "page", true],
    [{ ...file, name: "talk.mp3" }, "talk.mp3", "audio", true],
    [{ ...file, name: "clip.mov" }, "clip.mov", "video", true],
    [{ ...file, name: "slides.key" }, "slides.key", "icon", false],
  ] as [Attachment, string, string, boolean][])(
    "%j: title, tile and whether it can be a card",
    (attachment, title, tile, media) => {
      expect(attachmentTitle(attachment)).toBe(title);
      expect(attachmentTile(attachment)).toBe(tile);
      expect(isMediaOrLinkAttachment(attachment)).toBe(media);
    },
  );

  it("lists the files attachments own", () => {
    const card = makeCard({ attachments: [link, note, { ...file, preview: "a/s.png" }] });
    expect(attachmentPaths(card)).toEqual(["a/n.md", "a/s.pdf", "a/s.png"]);
    expect(attachmentCount(card)).toBe(3);
    expect(findAttachment(card, "l")).toBe(link);
    expect(findAttachment(card, "x")).toBeUndefined();
    expect(attachmentCount(makeCard())).toBe(0);
  });

  it.each([
    [[note, { ...note, id: "n2" }, file], "2 notes · 1 attachment", "1 file"],
    [
      [image, link, { ...link, id: "l2" }, { ...link, id: "l3" }],
      "4 attachments",
      "1 image · 3 links",
    ],
    [[note], "1 note", ""],
    [[], "", ""],
  ] as [Attachment[], string, string][])("summarises %j", (attachments, summary, kinds) => {
    const card = makeCard(attachments.length ? { attachments } : {});
    expect(attachmentsSummary(card)).toBe(summary);
    expect(attachmentKindsSummary(card)).toBe(kinds);
  });
});

describe("changing a card's attachments", () => {
  it("appends, and returns the very same card for nothing to add", () => {
    const card = makeCard({ attachments: [note] });
    expect(addAttachments(card, [link]).attachments).toEqual([note, link]);
    expect(addAttachments(makeCard(), [link]).attachments).toEqual([link]);
    expect(addAttachments(card, [])).toBe(card);
    expect(card.attachments).toEqual([note]);
  });

  it("removes one, drops the field with the last, and ignores unknown ids", () => {
    const card = makeCard({ attachments: [note, link] });
    expect(removeCardAttachment(card, "n").attachments).toEqual([link]);
    expect(removeCardAttachment(removeCardAttachment(card, "n"), "l")).not.toHaveProperty(
      "attachments",
    );
    expect(removeCardAttachment(card, "zz")).toBe(card);
    const bare = makeCard();
    expect(removeCardAttachment(bare, "n")).toBe(bare);
  });
});
