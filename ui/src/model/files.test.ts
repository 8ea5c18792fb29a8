import { describe, expect, it } from "vitest";
import { fileExtension, mediaKindOfName, titleFromFileName } from "./files";

describe("files as cards", () => {
  it.each([
    ["book.PDF", "pdf", "pdf"],
    ["a.epub", "epub", "epub"],
    ["report.docx", "docx", "document"],
    ["notes.markdown", "markdown", "text"],
    ["talk.FLAC", "flac", "audio"],
    ["clip.mkv", "mkv", "video"],
    ["slides.key", "key", undefined],
    ["README", "", undefined],
    ["archive.tar.gz", "gz", undefined],
    ["constructor", "", undefined],
    ["x.constructor", "constructor", undefined],
  ])("%j has the extension %j and the type %j", (name, extension, type) => {
    expect(fileExtension(name)).toBe(extension);
    expect(mediaKindOfName(name)).toBe(type);
  });

  it.each([
    ["my_lecture-notes.pdf", "my lecture notes"],
    ["a__b--c.txt", "a b c"],
    ["Deep Work - Rules for Focus.docx", "Deep Work Rules for Focus"],
    ["Deep Work _ Rules.docx", "Deep Work Rules"],
    ["Deep Work: Rules.docx", "Deep Work: Rules"],
    [".pdf", ".pdf"],
    ["__.md", "__.md"],
    ["README", "README"],
    ["v1.2.mp3", "v1.2"],
  ])("titleFromFileName(%j) is %j", (name, title) => {
    expect(titleFromFileName(name)).toBe(title);
  });
});
