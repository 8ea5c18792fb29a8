// Measuring a Word document by the words of its raw text, titled by the title it names.
import mammoth from "mammoth";
import { strFromU8, zipSync, type Unzipped } from "fflate";
import { makeResolution } from "./resolutions";
import { oversizedArchiveText, unzipBounded } from "../import/archive";
import { allElements, cleanText, firstElement, parseMarkup } from "../import/epub/markup";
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

/** Pictures and embedded files carry no words; they are left out of what the extractor reads. */
const carriesNoText = (name: string) => /^word\/(media|embeddings)\//.test(name);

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

/**
 * The entries read within the archive bounds, and the document re-packed from them stored
 * without compression: the extractor's own unzipper trusts no bound, so it only ever sees
 * entries whose sizes are already known to be small enough.
 */
function boundedCopy(bytes: Uint8Array): { entries: Unzipped; copy: Uint8Array } {
  let entries: Unzipped;
  try {
    entries = unzipBounded(bytes, (name) => !name.endsWith("/") && !carriesNoText(name));
  } catch (error) {
    // A document too large to open says so; bytes that are no archive are no Word file.
    if (error instanceof Error && error.message === oversizedArchiveText) throw error;
    throw new Error(notAWordFileText);
  }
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
  return makeResolution({ title: coreTitle(entries), basis: { measure: "words", count }, text });
}
