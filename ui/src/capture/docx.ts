// Measuring a Word document by the words of its raw text.
import mammoth from "mammoth";
import { zipSync } from "fflate";
import { makeResolution } from "./resolutions";
import { unzipBounded } from "../import/archive";
import { countWords } from "../model/markdownText";
import type { Resolution } from "../model/resolution";

export const noDocumentText = "No text found in the document";

/** Pictures and embedded files carry no words; they are left out of what the extractor reads. */
const carriesNoText = (name: string) => /^word\/(media|embeddings)\//.test(name);

/**
 * The document re-packed from entries decompressed within the archive bounds and stored
 * without compression: the extractor's own unzipper trusts no bound, so it only ever sees
 * entries whose sizes are already known to be small enough.
 */
function boundedCopy(bytes: Uint8Array): Uint8Array {
  const entries = unzipBounded(bytes, (name) => !name.endsWith("/") && !carriesNoText(name));
  return zipSync(entries, { level: 0 });
}

export async function resolveDocx(bytes: Uint8Array): Promise<Resolution> {
  const copy = boundedCopy(bytes);
  const arrayBuffer = copy.buffer.slice(copy.byteOffset, copy.byteOffset + copy.byteLength);
  // The page's build of the extractor reads `arrayBuffer`, its Node build (unit tests) `buffer`.
  const input = { arrayBuffer, buffer: arrayBuffer } as unknown as { arrayBuffer: ArrayBuffer };
  const { value } = await mammoth.extractRawText(input);
  const text = value.replace(/\s+/g, " ").trim();
  const count = countWords(text);
  if (count === 0) throw new Error(noDocumentText);
  return makeResolution({ basis: { measure: "words", count }, text });
}
