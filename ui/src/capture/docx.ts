// Measuring a Word document by the words of its raw text, titled by the title it names.
import mammoth from "mammoth";
import { strFromU8, zipSync, type Unzipped } from "fflate";
import { makeResolution } from "./resolutions";
import { unzipBounded } from "../import/archive";
import { allElements, cleanText, firstElement, parseMarkup } from "../import/epub/markup";
import { countWords } from "../model/markdownText";
import type { Resolution } from "../model/resolution";

export const noDocumentText = "No text found in the document";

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
  const entries = unzipBounded(bytes, (name) => !name.endsWith("/") && !carriesNoText(name));
  return { entries, copy: zipSync(entries, { level: 0 }) };
}

export async function resolveDocx(bytes: Uint8Array): Promise<Resolution> {
  const { entries, copy } = boundedCopy(bytes);
  const arrayBuffer = copy.buffer.slice(copy.byteOffset, copy.byteOffset + copy.byteLength);
  // The page's build of the extractor reads `arrayBuffer`, its Node build (unit tests) `buffer`.
  const input = { arrayBuffer, buffer: arrayBuffer } as unknown as { arrayBuffer: ArrayBuffer };
  const { value } = await mammoth.extractRawText(input);
  const text = value.replace(/\s+/g, " ").trim();
  const count = countWords(text);
  if (count === 0) throw new Error(noDocumentText);
  return makeResolution({ title: coreTitle(entries), basis: { measure: "words", count }, text });
}
