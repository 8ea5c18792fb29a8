import { strToU8, zipSync } from "fflate";
import { describe, expect, it } from "vitest";
import { noDocumentText, resolveDocx } from "./docx";
import { docx } from "./testDocuments";
import { maxEntryBytes, oversizedArchiveText } from "../import/archive";
import { incompressible, withDeclaredSize } from "../import/testArchives";

describe("Word documents", () => {
  it("measures the words of the raw text with white space collapsed", async () => {
    const resolution = await resolveDocx(
      docx([["The  first ", "paragraph."], ["A second\tone here."]], {
        "word/media/image1.png": new Uint8Array(5000),
      }),
    );
    expect(resolution).toEqual({
      basis: { measure: "words", count: 7 },
      text: "The first paragraph. A second one here.",
    });
  });

  it("fails a document without words", async () => {
    await expect(resolveDocx(docx([[" "], []]))).rejects.toThrow(noDocumentText);
  });

  it("refuses a document part that declares more than the bounds before reading it", async () => {
    const part = "word/footnotes.xml";
    const bytes = docx([["words"]], { [part]: [incompressible(70_000), { level: 0 }] });
    await expect(resolveDocx(withDeclaredSize(bytes, part, maxEntryBytes + 1))).rejects.toThrow(
      oversizedArchiveText,
    );
  });

  it.each([
    ["bytes that are no archive", strToU8("plain text, not a document")],
    ["an archive without a document", zipSync({ "a.txt": strToU8("hello") })],
  ])("fails %s with the extractor's message", async (_, bytes) => {
    const failure = await resolveDocx(bytes).then(
      () => undefined,
      (error: unknown) => error,
    );
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).not.toBe("");
  });
});
