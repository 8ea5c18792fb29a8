// The changes made to pdf.js's worker as the front end is built, so that what a page costs is
// charged where pdf.js spends it (workerBound.ts): a decoding stream's growth, a stream inflated
// by the platform or by pdf.js's Brotli decoder, the start of a stream's reading for a page, each
// operation and value read from content, and each character of a string or name. Each change replaces one exact stretch of
// pdf.js's code; a stretch found other than once (a pdf.js update that moved or changed it)
// fails the build rather than leave a road unbounded.
import { maxTokenChars } from "./pageBound";

export interface WorkerPatch {
  /** What the change bounds, for the error when its stretch is not found. */
  what: string;
  find: string;
  replace: string;
  /** How many times the stretch is found, each replaced: once unless said. */
  times?: number;
}

/** The name the patched code calls the bound by. */
export const boundName = "__pelloryBound";
const bound = boundName;

/** A check the lexer makes on each character it adds to a string or name. */
const tokenCheck = `if (strBuf.length > ${maxTokenChars}) ${bound}.token(this, strBuf.length);`;

export const workerPatches: readonly WorkerPatch[] = [
  {
    what: "a decoding stream growing its buffer",
    find: `    let size = this.minBufferLength;
    while (size < requested) {
      size *= 2;
    }
    const buffer2 = new Uint8Array(size);`,
    replace: `    let size = this.minBufferLength;
    while (size < requested) {
      size *= 2;
    }
    ${bound}.grow(this, size - buffer.byteLength);
    const buffer2 = new Uint8Array(size);`,
  },
  {
    what: "a stream inflated with the platform's decoder",
    find: `      for await (const chunk of readable) {
        chunks.push(chunk);
        totalLength += chunk.byteLength;
      }`,
    replace: `      for await (const chunk of readable) {
        ${bound}.grow(this, chunk.byteLength);
        chunks.push(chunk);
        totalLength += chunk.byteLength;
      }`,
  },
  {
    what: "a stream decoded with pdf.js's Brotli decoder",
    find: `    const decodedData = BrotliDecode(new Int8Array(bytes.buffer, bytes.byteOffset, bytes.length));`,
    replace: `    const decodedData = ${bound}.brotliFor(this, () => BrotliDecode(new Int8Array(bytes.buffer, bytes.byteOffset, bytes.length)));`,
  },
  {
    what: "the Brotli decoder's output",
    find: `      decompress(s);
      totalOutput += s.outputUsed;`,
    replace: `      decompress(s);
      totalOutput += s.outputUsed;
      ${bound}.brotliGave(s.outputUsed);`,
  },
  {
    what: "a page's content, which pdf.js may inflate before it reads it",
    find: `  async getContentStream() {
    const content = await this.pdfManager.ensure(this, "content");
    if (content instanceof BaseStream && !content.isImageStream) {
      if (content.isAsync) {
        const bytes = await content.asyncGetBytes();
        if (bytes) {
          return new Stream(bytes, 0, bytes.length, content.dict);
        }`,
    replace: `  async getContentStream(pelloryTask) {
    const content = await this.pdfManager.ensure(this, "content");
    ${bound}.enter(content, pelloryTask);
    if (content instanceof BaseStream && !content.isImageStream) {
      if (content.isAsync) {
        const bytes = await content.asyncGetBytes();
        if (bytes) {
          return ${bound}.carry(content, new Stream(bytes, 0, bytes.length, content.dict));
        }`,
  },
  {
    what: "the streams of a page's content listed in an array",
    find: `              content[i] = new Stream(bytes, 0, bytes.length, item.dict);`,
    replace: `              content[i] = ${bound}.carry(item, new Stream(bytes, 0, bytes.length, item.dict));`,
  },
  {
    what: "the page whose content is read, drawn or for its text",
    find: `    const contentStreamPromise = this.getContentStream();`,
    replace: `    const contentStreamPromise = this.getContentStream(task);`,
    times: 2,
  },
  {
    what: "the drawing of a page's content, a form, a pattern or a glyph procedure",
    find: `    fallbackFontDict = null,
    prevRefs = null
  }) {
    if (stream.isAsync) {
      const bytes = await stream.asyncGetBytes();
      if (bytes) {
        stream = new Stream(bytes, 0, bytes.length, stream.dict);
      }
    }`,
    replace: `    fallbackFontDict = null,
    prevRefs = null
  }) {
    ${bound}.enter(stream, task);
    if (stream.isAsync) {
      const bytes = await stream.asyncGetBytes();
      if (bytes) {
        stream = ${bound}.carry(stream, new Stream(bytes, 0, bytes.length, stream.dict));
      }
    }`,
  },
  {
    what: "the text of a page's content or a form",
    find: `    prevRefs = null,
    intersector = null
  }) {
    if (stream.isAsync) {
      const bytes = await stream.asyncGetBytes();
      if (bytes) {
        stream = new Stream(bytes, 0, bytes.length, stream.dict);
      }
    }`,
    replace: `    prevRefs = null,
    intersector = null
  }) {
    ${bound}.enter(stream, task);
    if (stream.isAsync) {
      const bytes = await stream.asyncGetBytes();
      if (bytes) {
        stream = ${bound}.carry(stream, new Stream(bytes, 0, bytes.length, stream.dict));
      }
    }`,
  },
  {
    what: "an operation read from content",
    find: `      const obj = this.parser.getObj();
      if (obj instanceof Cmd) {`,
    replace: `      const obj = this.parser.getObj();
      if (obj instanceof Cmd) {
        ${bound}.operation(this.parser.lexer.stream);`,
  },
  {
    what: "a value read from content",
    find: `  getObj() {
    let comment = false;
    let ch = this.currentChar;`,
    replace: `  getObj() {
    if (this.stream.pelloryBudget !== undefined) ${bound}.value(this.stream);
    let comment = false;
    let ch = this.currentChar;`,
  },
  {
    what: "the lexer's literal strings",
    find: `    let ch = this.nextChar();
    while (true) {
      let charBuffered = false;`,
    replace: `    let ch = this.nextChar();
    while (true) {
      let charBuffered = false;
      ${tokenCheck}`,
  },
  {
    what: "the lexer's names",
    find: `    strBuf.length = 0;
    while ((ch = this.nextChar()) >= 0 && !specialChars[ch]) {`,
    replace: `    strBuf.length = 0;
    while ((ch = this.nextChar()) >= 0 && !specialChars[ch]) {
      ${tokenCheck}`,
  },
  {
    what: "the lexer's hexadecimal strings",
    find: `    this._hexStringNumWarn = 0;
    while (true) {`,
    replace: `    this._hexStringNumWarn = 0;
    while (true) {
      ${tokenCheck}`,
  },
];

/** How many times `part` occurs in `text`. */
function occurrences(text: string, part: string): number {
  let count = 0;
  for (let at = text.indexOf(part); at !== -1; at = text.indexOf(part, at + part.length)) count++;
  return count;
}

/**
 * pdf.js's worker with every change made and the bound imported from `boundModule`; throws,
 * naming the change, when a stretch is found other than once.
 */
export function patchPdfWorker(code: string, boundModule: string): string {
  let patched = code;
  for (const patch of workerPatches) {
    const found = occurrences(patched, patch.find);
    const expected = patch.times ?? 1;
    if (found !== expected) {
      throw new Error(
        `pdf.js's worker has ${found} places for the bound on ${patch.what}, where ${expected} ${expected === 1 ? "was" : "were"} expected`,
      );
    }
    patched = patched.replaceAll(patch.find, () => patch.replace);
  }
  return `import { pdfBound as ${bound} } from ${JSON.stringify(boundModule)};\n${patched}`;
}
