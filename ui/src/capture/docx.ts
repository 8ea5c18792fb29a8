// Measuring a Word document by the words of its raw text, titled by the title it names.
import mammoth from "mammoth";
import { strFromU8, zipSync, type Unzipped } from "fflate";
import { makeResolution } from "./resolutions";
import { xmlShape } from "./xmlShape";
import { oversizedArchiveText, unzipBounded } from "../import/archive";
import {
  allElements,
  cleanText,
  firstElement,
  maxMarkupDepth,
  parseMarkup,
} from "../import/epub/markup";
import { countWords } from "../model/markdownText";
import type { Resolution } from "../model/resolution";

export const noDocumentText = "No text found in the document";
/**
 * The reasons a card gives for a Word document that cannot be read. The extractor's own words
 * (an XML parser's complaint with its line and column) say nothing to the person who dropped
 * the file; whether it is a Word file at all is what they can act on.
 */
export const notAWordFileText =
  "The Word document could not be read: the file is not a Word document, or it is damaged";
export const damagedDocumentText = "The Word document could not be read: its contents are damaged";

/**
 * Nodes (elements, attributes and texts) the extractor may be handed in all. It builds the
 * whole tree of a document's XML, twice over, at some tens of microseconds and two kilobytes a
 * node in the page: this keeps a document of millions of tiny elements to some seconds and a
 * few hundred MB, while a 1,000-page book, written as word processors write one, holds about
 * a hundred thousand.
 */
export const maxDocumentNodes = 150_000;
export const documentTooDeepText = `The Word document is nested more than ${maxMarkupDepth} levels deep, too deep to be read`;
export const documentTooLargeText = `The Word document holds more than the ${maxDocumentNodes.toLocaleString("en-US")} pieces of markup a document can be measured with`;

/**
 * The parts the extractor reads for the text are XML (the document, its notes, comments,
 * styles and numbering, named by the relationship parts); pictures, fonts and the rest are
 * left out of what it is handed, and of what is counted.
 */
const isXmlPart = (name: string) => /\.(xml|rels)$/i.test(name);

/** Where the package's relationships name its core properties, and where they usually are. */
const packageRelationships = "_rels/.rels";
const corePropertiesType = "/metadata/core-properties";
const usualCoreProperties = "docProps/core.xml";

/**
 * The document's own title: `dc:title` of the core properties the package names, trimmed with
 * its white space collapsed; nothing when it names none.
 */
function coreTitle(entries: Unzipped): string | undefined {
  const text = (name: string) => (entries[name] ? strFromU8(entries[name]) : undefined);
  const relationships = text(packageRelationships);
  const named = relationships
    ? allElements(parseMarkup(relationships), "relationship").find((relationship) =>
        relationship.attributes.type?.endsWith(corePropertiesType),
      )?.attributes.target
    : undefined;
  const path = named?.replace(/^\/+/, "") || usualCoreProperties;
  const core = text(path);
  return core === undefined ? undefined : cleanText(firstElement(parseMarkup(core), "title"));
}

/** The document's title, or none when its properties do not read within the bounds. */
function titleOf(entries: Unzipped): string | undefined {
  try {
    return coreTitle(entries);
  } catch {
    return undefined;
  }
}

/**
 * Refuses a document whose XML parts hold more nodes in all than `maxDocumentNodes`, or nest
 * deeper than `maxMarkupDepth`, counted before the extractor builds any of them.
 */
function checkShape(entries: Unzipped): void {
  let nodes = 0;
  for (const bytes of Object.values(entries)) {
    const shape = xmlShape(strFromU8(bytes), {
      nodes: maxDocumentNodes - nodes,
      depth: maxMarkupDepth,
    });
    if (shape.depth > maxMarkupDepth) throw new Error(documentTooDeepText);
    nodes += shape.nodes;
    if (nodes > maxDocumentNodes) throw new Error(documentTooLargeText);
  }
}

/**
 * The XML parts read within the archive bounds and counted within the document's, and the
 * document re-packed from them stored without compression: the extractor's own unzipper and
 * XML reader trust no bound, so they only ever see parts already known to be small enough.
 */
function boundedCopy(bytes: Uint8Array): { entries: Unzipped; copy: Uint8Array } {
  let entries: Unzipped;
  try {
    entries = unzipBounded(bytes, isXmlPart);
  } catch (error) {
    // A document too large to open says so; bytes that are no archive are no Word file.
    if (error instanceof Error && error.message === oversizedArchiveText) throw error;
    throw new Error(notAWordFileText);
  }
  checkShape(entries);
  return { entries, copy: zipSync(entries, { level: 0 }) };
}

/** The document's raw text; any failure of the extractor is a damaged document. */
async function rawText(copy: Uint8Array): Promise<string> {
  const arrayBuffer = copy.buffer.slice(copy.byteOffset, copy.byteOffset + copy.byteLength);
  // The page's build of the extractor reads `arrayBuffer`, its Node build (unit tests) `buffer`.
  const input = { arrayBuffer, buffer: arrayBuffer } as unknown as { arrayBuffer: ArrayBuffer };
  try {
    return (await mammoth.extractRawText(input)).value;
  } catch {
    throw new Error(damagedDocumentText);
  }
}

export async function resolveDocx(bytes: Uint8Array): Promise<Resolution> {
  const { entries, copy } = boundedCopy(bytes);
  const text = (await rawText(copy)).replace(/\s+/g, " ").trim();
  const count = countWords(text);
  if (count === 0) throw new Error(noDocumentText);
  return makeResolution({ title: titleOf(entries), basis: { measure: "words", count }, text });
}
