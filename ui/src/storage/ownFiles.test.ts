import { describe, expect, it } from "vitest";
import type { Card } from "../model/card";
import { ownAttachmentFolders, ownFiles } from "./ownFiles";
import {
  fileAttachment,
  fileCard,
  noteAttachment,
  noteCard,
  pageCard,
  taskCard,
} from "./testing/cards";

const id = "k1";
const record = [".pellory/cards/k1.json", ".pellory/text/k1.txt"];

/** A card whose record names the path in one of its fields. */
const naming: Record<string, (path: string) => Card> = {
  "a file card's copy": (path) => fileCard(id, path, { cover: undefined }),
  "a note card's text": (path) => noteCard(id, path),
  "a cover": (path) => taskCard(id, { cover: path }),
  "an attachment": (path) => taskCard(id, { attachments: [fileAttachment("a", path)] }),
  "a note attachment": (path) => taskCard(id, { attachments: [noteAttachment("n", path)] }),
  "a preview": (path) =>
    taskCard(id, { attachments: [fileAttachment("a", "Attachments/K/a.pdf", path)] }),
};

describe("what of a card's record is its own", () => {
  it.each([
    ["a file card's copy", "Files/Report.pdf", true],
    ["a file card's copy", "Files", false],
    ["a file card's copy", "Files/Sub/Report.pdf", false],
    ["a file card's copy", "Notes/Plan.md", false],
    ["a file card's copy", "Report.pdf", false],
    ["a file card's copy", "../Other/Files/Report.pdf", false],
    ["a file card's copy", "/home/someone/Report.pdf", false],
    ["a file card's copy", "Files//Report.pdf", false],
    ["a file card's copy", "files/Report.pdf", false],
    ["a note card's text", "Notes/Plan.md", true],
    ["a note card's text", ".pellory/drafts/k1.md", true],
    ["a note card's text", ".pellory/drafts/k2.md", false],
    ["a note card's text", "Notes", false],
    ["a note card's text", "Attachments/K/Plan.md", false],
    ["a cover", ".pellory/covers/k1.jpg", true],
    ["a cover", ".pellory/covers/k2.jpg", false],
    ["a cover", ".pellory/covers/k1", false],
    ["a cover", ".pellory/covers", false],
    ["a cover", "Files/cover.jpg", false],
    ["an attachment", "Attachments/Trip/map.png", true],
    ["an attachment", "Attachments/map.png", false],
    ["an attachment", "Attachments/Trip", false],
    ["an attachment", "Attachments/Trip/inner/map.png", false],
    ["an attachment", "Notes/Other.md", false],
    ["an attachment", "Pages/Paper/page.md", false],
    ["an attachment", ".pellory/cards/k2.json", false],
    ["a note attachment", "Attachments/Trip/Packing.md", true],
    ["a note attachment", ".pellory/drafts/k1-n.md", true],
    ["a note attachment", ".pellory/drafts/k2-n.md", false],
    ["a note attachment", "notes/k1.md", true],
    ["a note attachment", "notes/k2.md", false],
    ["a preview", ".pellory/previews/k1/a.png", true],
    ["a preview", ".pellory/previews/k2/a.png", false],
    ["a preview", ".pellory/previews/k1", false],
  ])("%s at %j: own %s", (field, path, own) => {
    const found = ownFiles(naming[field]!(path));
    expect(found.files.includes(path)).toBe(own);
    expect(found.foreign.includes(path)).toBe(!own);
  });

  it.each([
    ["Pages/Paper/page.md", "Pages/Paper"],
    ["Notes/Other.md", undefined],
    ["Pages/page.md", undefined],
    ["page.md", undefined],
    ["Pages/Paper/inner/page.md", undefined],
    ["Pages/../Notes/page.md", undefined],
  ])("a captured page at %j has the folder %j", (pagePath, folder) => {
    const found = ownFiles(pageCard(id, pagePath));
    expect(found.pageFolder).toBe(folder);
    expect(found.foreign).toEqual(folder === undefined ? [pagePath] : []);
    expect(found.files).toEqual(record);
  });

  it("keeps the moving order: record, text, copy, cover, then each attachment and its preview", () => {
    const card = fileCard(id, "Files/Report.pdf", {
      attachments: [
        fileAttachment("a", "Attachments/K/a.pdf", ".pellory/previews/k1/a.png"),
        noteAttachment("n", "Attachments/K/Note.md"),
        fileAttachment("b", "Attachments/L/b.pdf"),
      ],
    });
    const found = ownFiles(card);
    expect(found.files).toEqual([
      ...record,
      "Files/Report.pdf",
      ".pellory/covers/k1.png",
      "Attachments/K/a.pdf",
      ".pellory/previews/k1/a.png",
      "Attachments/K/Note.md",
      "Attachments/L/b.pdf",
    ]);
    expect(ownAttachmentFolders(found)).toEqual(["Attachments/K", "Attachments/L"]);
  });
});
