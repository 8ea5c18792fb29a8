import { strToU8, zipSync, type Zippable } from "fflate";
import { describe, expect, it } from "vitest";
import { noDocumentText, resolveDocx } from "./docx";

const relationships = `<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
</Relationships>`;
const contentTypes = `<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
  <Default Extension="xml" ContentType="application/xml"/>
  <Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
</Types>`;

/** A Word document of the given paragraphs (each a list of runs). */
function docx(paragraphs: string[][], extra: Zippable = {}): Uint8Array {
  const body = paragraphs
    .map(
      (runs) =>
        `<w:p>${runs.map((run) => `<w:r><w:t xml:space="preserve">${run}</w:t></w:r>`).join("")}</w:p>`,
    )
    .join("");
  const document = `<?xml version="1.0" encoding="UTF-8"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>${body}</w:body></w:document>`;
  return zipSync({
    "[Content_Types].xml": strToU8(contentTypes),
    "_rels/.rels": strToU8(relationships),
    "word/document.xml": strToU8(document),
    ...extra,
  });
}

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
