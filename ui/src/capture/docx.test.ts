import { strToU8, zipSync } from "fflate";
import { describe, expect, it } from "vitest";
import {
  damagedDocumentText,
  documentTooDeepText,
  documentTooLargeText,
  maxDocumentNodes,
  noDocumentText,
  notAWordFileText,
  resolveDocx,
} from "./docx";
import { docx } from "./testDocuments";
import { maxEntryBytes, oversizedArchiveText } from "../import/archive";
import { maxMarkupDepth } from "../import/epub/markup";
import { bookLengthDocx } from "../../../tests/fixtures/hostileFiles";
import { incompressible, withDeclaredSize } from "../import/testArchives";

const core = (title: string) =>
  `<?xml version="1.0" encoding="UTF-8"?>
<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>Someone</dc:creator><dc:title>${title}</dc:title></cp:coreProperties>`;

/** Package relationships naming the document and core properties at `corePath`. */
const relationships = (corePath: string) =>
  `<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
  <Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="${corePath}"/>
</Relationships>`;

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

  it.each<[string, Record<string, string>, string | undefined]>([
    [
      "names the title of its core properties",
      { "docProps/core.xml": core("Deep Work: Rules") },
      "Deep Work: Rules",
    ],
    [
      "keeps the title's white space to single blanks and reads its references",
      { "docProps/core.xml": core("  Notes &amp;\n  Queries ") },
      "Notes & Queries",
    ],
    ["names none with an empty title", { "docProps/core.xml": core("  ") }, undefined],
    ["names none without core properties", {}, undefined],
    [
      "reads the core properties where the package's relationships put them",
      {
        "_rels/.rels": relationships("/meta/props.xml"),
        "meta/props.xml": core("Moved properties"),
        "docProps/core.xml": core("Not these"),
      },
      "Moved properties",
    ],
  ])("%s", async (_, parts, title) => {
    const extra = Object.fromEntries(
      Object.entries(parts).map(([name, text]) => [name, strToU8(text)]),
    );
    const resolution = await resolveDocx(docx([["Four words of text."]], extra));
    expect(resolution.title).toBe(title);
    expect(resolution.basis).toEqual({ measure: "words", count: 4 });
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

  const part = (xml: string) => zipSync({ "word/document.xml": strToU8(xml) });
  it.each([
    ["bytes that are no archive", strToU8("plain text, not a document"), notAWordFileText],
    ["an archive cut short", strToU8("PK\u0003\u0004cut"), notAWordFileText],
    ["an archive without a document", zipSync({ "a.txt": strToU8("hello") }), damagedDocumentText],
    ["a document whose XML breaks off", part("<w:document><w:body><w:p>"), damagedDocumentText],
    ["a document part that is no XML", part("\u0000\u0001 not markup"), damagedDocumentText],
    [
      "a document without a body",
      part(`<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"/>`),
      damagedDocumentText,
    ],
  ])("fails %s with a reason a person can read", async (_, bytes, reason) => {
    await expect(resolveDocx(bytes)).rejects.toThrow(new Error(reason));
  });

  /** A document of one paragraph whose markup is `inside` the paragraph, with other parts. */
  const bodyOf = (inside: string, extra: Record<string, string> = {}) =>
    docx([["Some words to count."]], {
      ...Object.fromEntries(Object.entries(extra).map(([name, xml]) => [name, strToU8(xml)])),
      "word/document.xml": strToU8(
        `<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>Some words to count.</w:t></w:r>${inside}</w:p></w:body></w:document>`,
      ),
    });
  const nested = (depth: number) =>
    `${"<w:hyperlink>".repeat(depth)}<w:r><w:t>deep</w:t></w:r>${"</w:hyperlink>".repeat(depth)}`;
  const attributes = (count: number) =>
    `<w:r ${Array.from({ length: count }, (_, i) => `a${i}=""`).join(" ")}/>`;

  it.each([
    [
      "more empty runs than the bound",
      bodyOf("<w:r/>".repeat(maxDocumentNodes)),
      documentTooLargeText,
    ],
    [
      "a run of more attributes than the bound",
      bodyOf(attributes(maxDocumentNodes)),
      documentTooLargeText,
    ],
    [
      "parts that hold more than the bound in all",
      bodyOf("<w:r/>".repeat(maxDocumentNodes / 2), {
        "word/footnotes.xml": `<w:footnotes>${"<w:r/>".repeat(maxDocumentNodes / 2)}</w:footnotes>`,
      }),
      documentTooLargeText,
    ],
    ["runs nested beyond the bound", bodyOf(nested(100_000)), documentTooDeepText],
    // Its end tags close nothing, so that the count finds it shallow: the extractor finds it broken.
    [
      "end tags that close nothing",
      bodyOf("<w:hyperlink></w:x>".repeat(100_000)),
      damagedDocumentText,
    ],
  ])(
    "fails a document of %s with its reason, before the extractor reads it",
    async (_, bytes, reason) => {
      await expect(resolveDocx(bytes)).rejects.toThrow(new Error(reason));
    },
  );

  it("measures a document nested to the bound, and pictures and fonts are not counted", async () => {
    // The body's paragraph lies three levels down (document, body, paragraph).
    const deep = nested(maxMarkupDepth - 5);
    const fonts = { "word/fonts/font1.odttf": incompressible(200_000) };
    const bytes = docx([["Some words to count."]], {
      ...fonts,
      "word/document.xml": strToU8(
        `<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p>${deep}</w:p></w:body></w:document>`,
      ),
    });
    expect((await resolveDocx(bytes)).basis).toEqual({ measure: "words", count: 1 });
  });

  it("takes no title from properties nested beyond the bound", async () => {
    const core = `<cp:coreProperties>${"<x>".repeat(maxMarkupDepth + 1)}<dc:title>T</dc:title></cp:coreProperties>`;
    // Unclosed elements nest in the title's reader, not in the count of a well-formed part.
    const broken = `<cp:coreProperties>${"<x></y>".repeat(maxMarkupDepth + 1)}<dc:title>T</dc:title></cp:coreProperties>`;
    await expect(resolveDocx(bodyOf("", { "docProps/core.xml": core }))).rejects.toThrow(
      documentTooDeepText,
    );
    const resolution = await resolveDocx(bodyOf("", { "docProps/core.xml": broken }));
    expect(resolution.title).toBeUndefined();
    expect(resolution.basis).toEqual({ measure: "words", count: 4 });
  });

  it("measures a 1,000-page book written as word processors write one", async () => {
    const resolution = await resolveDocx(bookLengthDocx(1000));
    expect(resolution.basis).toEqual({ measure: "words", count: 350_007 });
  });
});
