// The changes made to pdf.js's worker as the front end is built, so that what a page or a
// document costs is charged where pdf.js spends it (workerBound.ts): a decoding stream's growth,
// a stream inflated by the platform or by pdf.js's Brotli decoder, the start of a stream's
// reading for a page, each operation and value read from content, each character of a string
// or name, the glyphs of Type 3 fonts each time they are shown, pictures by their dictionaries
// and by what their data claims, mesh shadings by their points, calculator functions, sampled
// functions by the samples their size claims, the codes fonts' maps of character codes map, a
// page's task ending, the annotations a page lists, object streams, the search for the index
// of objects and the rebuild of a broken one, the outline's entries and the XML metadata. Each change replaces one exact stretch of pdf.js's code; a stretch found other than
// as often as expected (a pdf.js update that moved or changed it) fails the build rather than
// leave a road unbounded.
import { maxOutlineItems, maxTokenChars } from "./pageBound";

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

/**
 * Longest line the rebuild of a broken index reads as one token: it looks only for "xref",
 * "trailer" and "<n> <g> obj" at a line's start, and builds the token a character at a time.
 */
const maxRebuildTokenChars = 1024;

/** A page's pictures, by their dictionaries and by what their own data claims. */
function pictureCosts(): WorkerPatch[] {
  return [
    {
      what: "the pictures placed on a page, shown or inline",
      find: `    localImageCache,
    localColorSpaceCache
  }) {
    const {
      maxImageSize,
      ignoreErrors,
      isOffscreenCanvasSupported
    } = this.options;`,
      replace: `    localImageCache,
    localColorSpaceCache,
    pelloryTask
  }) {
    const {
      maxImageSize,
      ignoreErrors,
      isOffscreenCanvasSupported
    } = this.options;`,
    },
    {
      what: "a picture counted among its page's",
      find: `      warn(msg);
      return;
    }
    let optionalContent;
    if (dict.has("OC")) {`,
      replace: `      warn(msg);
      return;
    }
    ${bound}.picture(image, w, h, pelloryTask);
    let optionalContent;
    if (dict.has("OC")) {`,
    },
    {
      what: "the page whose picture is placed",
      find: `                self.buildPaintImageXObject({
                  resources,`,
      replace: `                self.buildPaintImageXObject({
                  pelloryTask: task,
                  resources,`,
    },
    {
      what: "the page whose inline picture is placed",
      find: `            next(self.buildPaintImageXObject({
              resources,`,
      replace: `            next(self.buildPaintImageXObject({
              pelloryTask: task,
              resources,`,
    },
    {
      what: "a picture decoded for a page that may have passed a bound meanwhile",
      find: `    }).then(async imageObj => {
      imgData = await imageObj.createImageData(false, isOffscreenCanvasSupported);`,
      replace: `    }).then(async imageObj => {
      await ${bound}.pictureTurn();
      ${bound}.pictureWanted(image);
      imgData = await imageObj.createImageData(false, isOffscreenCanvasSupported);
      ${bound}.pictureWanted(image, imgData);`,
    },
    {
      what: "a picture's soft mask and mask",
      find: `  }) {
    this.image = image;
    const dict = image.dict;`,
      replace: `  }) {
    this.image = image;
    ${bound}.pictureParts(image, smask, mask);
    const dict = image.dict;`,
    },
    {
      what: "a JPEG picture decoded by pdf.js",
      find: `    bytes = this.#skipUselessBytes(bytes || this.bytes);`,
      replace: `    bytes = this.#skipUselessBytes(bytes || this.bytes);
    ${bound}.jpeg(this, bytes);`,
    },
    {
      what: "a JPEG picture decoded by the platform",
      find: `      let data = this.#skipUselessBytes(bytes);`,
      replace: `      let data = this.#skipUselessBytes(bytes);
      ${bound}.jpeg(this, data);`,
    },
    {
      what: "a JPX picture's size from its data",
      find: `        } = JpxImage.parseImageProperties(image.stream));
        image.stream.reset();`,
      replace: `        } = JpxImage.parseImageProperties(image.stream));
        image.stream.reset();
        ${bound}.jpx(image);`,
    },
    {
      what: "a JBIG2 picture decoded by the decoders' module",
      find: `      this.buffer = await JBig2CCITTFaxWasmImage.decode(bytes, this.dict.get("Width"), this.dict.get("Height"), globals);`,
      replace: `      ${bound}.jbig2(this, bytes, globals);
      this.buffer = await JBig2CCITTFaxWasmImage.decode(bytes, this.dict.get("Width"), this.dict.get("Height"), globals);`,
    },
    {
      what: "a JBIG2 picture decoded by pdf.js",
      find: `    const data = jbig2Image.parseChunks(chunks);`,
      replace: `    ${bound}.jbig2(this, bytes, chunks.length > 1 ? chunks[0].data : null);
    const data = jbig2Image.parseChunks(chunks);`,
    },
    {
      what: "a CCITT picture decoded by the decoders' module",
      find: `      this.buffer = await JBig2CCITTFaxWasmImage.decode(bytes, this.dict.get("W", "Width"), this.dict.get("H", "Height"), null, this.params);`,
      replace: `      ${bound}.ccitt(this, this.params);
      this.buffer = await JBig2CCITTFaxWasmImage.decode(bytes, this.dict.get("W", "Width"), this.dict.get("H", "Height"), null, this.params);`,
    },
    {
      what: "a CCITT picture decoded by pdf.js",
      find: `    this.ccittFaxDecoder = new CCITTFaxDecoder(source, params);`,
      replace: `    ${bound}.ccitt(this, params);
    this.ccittFaxDecoder = new CCITTFaxDecoder(source, params);`,
    },
  ];
}

/** What drawing a page costs beyond its content: Type 3 glyphs, shadings, functions. */
function drawingCosts(): WorkerPatch[] {
  return [
    {
      what: "the glyphs of a Type 3 font drawn each time they are shown",
      find: `  handleText(chars, state) {
    const font = state.font;
    const glyphs = font.charsToGlyphs(chars);`,
      replace: `  handleText(chars, state, pelloryTask) {
    const font = state.font;
    const glyphs = font.charsToGlyphs(chars);
    ${bound}.glyphs(pelloryTask, font, glyphs);`,
    },
    {
      what: "the page whose text is shown",
      find: `self.handleText(args[0], stateManager.state)`,
      replace: `self.handleText(args[0], stateManager.state, task)`,
      times: 3,
    },
    {
      what: "the page whose spaced text is shown",
      find: `self.handleText(arrItem, state)`,
      replace: `self.handleText(arrItem, state, task)`,
    },
    {
      what: "the shadings parsed for a page",
      find: `    localColorSpaceCache,
    localShadingPatternCache
  }) {
    let id = localShadingPatternCache.get(shading);`,
      replace: `    localColorSpaceCache,
    localShadingPatternCache,
    pelloryTask
  }) {
    let id = localShadingPatternCache.get(shading);`,
    },
    {
      what: "a shading parsed, its data and functions with it",
      find: `      const shadingFill = Pattern.parseShading(shading, this.xref, resources, this._pdfFunctionFactory, this.globalColorSpaceCache, localColorSpaceCache, this.options.prepareWebGPU);`,
      replace: `      const shadingFill = ${bound}.within(pelloryTask, shading, () => Pattern.parseShading(shading, this.xref, resources, this._pdfFunctionFactory, this.globalColorSpaceCache, localColorSpaceCache, this.options.prepareWebGPU));`,
    },
    {
      what: "the page whose shading pattern is parsed",
      find: `          const objId = this.parseShading({
            shading,
            resources,
            localColorSpaceCache,
            localShadingPatternCache
          });`,
      replace: `          const objId = this.parseShading({
            shading,
            resources,
            localColorSpaceCache,
            localShadingPatternCache,
            pelloryTask: task
          });`,
    },
    {
      what: "the page whose shading is filled",
      find: `            const patternId = self.parseShading({
              shading,
              resources,
              localColorSpaceCache,
              localShadingPatternCache
            });`,
      replace: `            const patternId = self.parseShading({
              shading,
              resources,
              localColorSpaceCache,
              localShadingPatternCache,
              pelloryTask: task
            });`,
    },
    {
      what: "the points a mesh shading reads",
      find: `  readCoordinate() {
    const {
      bitsPerCoordinate,
      decode
    } = this.context;`,
      replace: `  readCoordinate() {
    ${bound}.vertices(1);
    const {
      bitsPerCoordinate,
      decode
    } = this.context;`,
    },
    {
      what: "the points a mesh shading's patch is split into",
      find: `    const figureCoords = new Int32Array((splitYBy + 1) * verticesPerRow);`,
      replace: `    ${bound}.vertices((splitYBy + 1) * verticesPerRow);
    const figureCoords = new Int32Array((splitYBy + 1) * verticesPerRow);`,
    },
    {
      what: "a calculator function's tokens",
      find: `  nextToken() {
    this.prev = this.token;
    this.token = this.lexer.getToken();`,
      replace: `  nextToken() {
    ${bound}.functionToken(this);
    this.prev = this.token;
    this.token = this.lexer.getToken();`,
    },
    {
      what: "a calculator function's operator names",
      find: `    while ((ch = this.nextChar()) >= 0 && (ch >= 0x41 && ch <= 0x5a || ch >= 0x61 && ch <= 0x7a)) {
      strBuf.push(String.fromCharCode(ch));`,
      replace: `    while ((ch = this.nextChar()) >= 0 && (ch >= 0x41 && ch <= 0x5a || ch >= 0x61 && ch <= 0x7a)) {
      ${tokenCheck}
      strBuf.push(String.fromCharCode(ch));`,
    },
    {
      what: "a calculator function's numbers",
      find: `      if (ch >= 0x30 && ch <= 0x39 || ch === 0x2d || ch === 0x2e) {
        strBuf.push(String.fromCharCode(ch));`,
      replace: `      if (ch >= 0x30 && ch <= 0x39 || ch === 0x2d || ch === 0x2e) {
        ${tokenCheck}
        strBuf.push(String.fromCharCode(ch));`,
    },
    {
      what: "a sampled function's samples, by its size",
      find: `    const samples = this.getSampleArray(size, outputSize, bps, fn);`,
      replace: `    ${bound}.samples(fn, size, outputSize);
    const samples = this.getSampleArray(size, outputSize, bps, fn);`,
    },
    {
      what: "a page's task ending",
      find: `  finish() {
    this._capability.resolve();
  }`,
      replace: `  finish() {
    this._capability.resolve();
    ${bound}.finish(this);
  }`,
    },
  ];
}

/**
 * The codes that maps of character codes read from a document map: a range of them is counted
 * before pdf.js makes anything for its codes. pdf.js's own maps (those it names) are not.
 */
function codeMapCosts(): WorkerPatch[] {
  const range = (method: string) => `  ${method}(low, high, dstLow) {
    if (high - low > MAX_MAP_RANGE) {
      throw new Error("${method} - ignoring data above MAX_MAP_RANGE.");
    }`;
  return [
    {
      what: "a map of character codes read from a document",
      find: `      const parsedCMap = await parseCMap(new CMap(), new Lexer(encoding), fetchBuiltInCMap, useCMap);`,
      replace: `      const parsedCMap = await parseCMap(${bound}.cmap(new CMap(), encoding), new Lexer(encoding), fetchBuiltInCMap, useCMap);`,
    },
    ...["mapCidRange", "mapBfRange"].map((method) => ({
      what: `a range of codes mapped by ${method}`,
      find: range(method),
      replace: `${range(method)}
    ${bound}.codes(this, high - low + 1);`,
    })),
    {
      what: "a range of codes mapped to a list",
      find: `    const ii = array.length;
    let i = 0;
    while (low <= high && i < ii) {`,
      replace: `    const ii = array.length;
    ${bound}.codes(this, Math.min(high - low + 1, ii));
    let i = 0;
    while (low <= high && i < ii) {`,
    },
    {
      what: "one code mapped",
      find: `  mapOne(src, dst) {
    this._map[src] = dst;
  }`,
      replace: `  mapOne(src, dst) {
    ${bound}.codes(this, 1);
    this._map[src] = dst;
  }`,
    },
  ];
}

/**
 * What opening a document costs: its object streams, the search for its index of objects and
 * a broken one rebuilt, the annotations a page lists, the outline and the XML metadata.
 */
function documentCosts(): WorkerPatch[] {
  return [
    {
      what: "the search for where the index of objects starts, back from the file's end",
      find: `      while (!found && pos > 0) {`,
      replace: `      while (!found && pos > 0 && ${bound}.seekingIndex(stream.length, stream.end - pos)) {`,
    },
    {
      what: "a section of the index of objects, where the file says it starts",
      find: `        stream.pos = startXRef + stream.start;`,
      replace: `        stream.pos = startXRef + stream.start;
        ${bound}.indexAt(stream);`,
    },
    {
      what: "the annotations a page lists",
      find: `    const annots = this.#getInheritableProperty("Annots");
    return shadow(this, "annotations", Array.isArray(annots) ? annots : []);`,
      replace: `    const annots = this.#getInheritableProperty("Annots");
    return shadow(this, "annotations", Array.isArray(annots) ? ${bound}.annotations(this, annots) : []);`,
    },
    {
      what: "the XML metadata that is read",
      find: `          const data = stringToUTF8String(stream.getString());`,
      replace: `          const data = stringToUTF8String(${bound}.metadataText(stream));`,
    },
    {
      what: "a stream of the document's objects",
      find: `    const stream = this.fetch(Ref.get(tableOffset, 0));`,
      replace: `    const stream = ${bound}.objectStream(this, this.fetch(Ref.get(tableOffset, 0)));`,
    },
    {
      what: "the size of a file whose index is rebuilt",
      find: `    stream.pos = 0;
    const buffer = stream.getBytes(),
      bufferStr = bytesToString(buffer),`,
      replace: `    stream.pos = 0;
    ${bound}.rebuild(this, stream.length);
    const buffer = stream.getBytes(),
      bufferStr = bytesToString(buffer),`,
    },
    {
      what: "the whole file loaded to rebuild a broken index",
      find: `          if (!(reason instanceof XRefParseException)) {
            onFailure(reason);
            return;
          }
          pdfManager.requestLoadedStream().then(function () {`,
      replace: `          if (!(reason instanceof XRefParseException)) {
            onFailure(reason);
            return;
          }
          try {
            ${bound}.rebuild(pdfManager.pdfDocument?.xref, pdfManager.pdfDocument?.stream?.length ?? 0);
          } catch (tooLarge) {
            onFailure(tooLarge);
            return;
          }
          pdfManager.requestLoadedStream().then(function () {`,
    },
    {
      what: "the objects a rebuilt index lists",
      find: `        if (updateEntries) {
          this.entries[num] = {`,
      replace: `        if (updateEntries) {
          ${bound}.rebuilt(this);
          this.entries[num] = {`,
    },
    {
      what: "the lines the rebuild of an index reads",
      find: `      while (ch !== LF && ch !== CR && ch !== LT) {`,
      replace: `      while (ch !== LF && ch !== CR && ch !== LT && token.length < ${maxRebuildTokenChars}) {`,
    },
    {
      what: "the entries of the outline that are read",
      find: `    const processed = new RefSet();
    processed.put(obj);
    const xref = this.xref,
      blackColor = new Uint8ClampedArray(3);
    while (queue.length > 0) {`,
      replace: `    const processed = new RefSet();
    processed.put(obj);
    const xref = this.xref,
      blackColor = new Uint8ClampedArray(3);
    let pelloryItems = 0;
    while (queue.length > 0 && pelloryItems++ < ${maxOutlineItems}) {`,
    },
  ];
}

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
  ...pictureCosts(),
  ...drawingCosts(),
  ...codeMapCosts(),
  ...documentCosts(),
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
