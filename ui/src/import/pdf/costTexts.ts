// Why a PDF or one of its pages is not measured or shown, in Pellory's words: a bound the
// worker told of (pageBound.ts), a password, or a file pdf.js could not make sense of. pdf.js's
// own messages ("Invalid Root reference.", "No password given") say little to a reader.
import { isDocumentCost, maxPdfPages, type PageCostReport } from "./pageBound";

/** A count as a reader writes it: 64,000,000. */
const countText = (count: number) => count.toLocaleString("en-US");

const sizeText = (bytes: number) =>
  bytes < 2 ** 20 ? `${bytes} bytes` : `${Math.round((bytes / 2 ** 20) * 100) / 100} MB`;

/**
 * What was passed, as the end of a sentence about a page (`noun` "a page") or another part of
 * a document: "unpacks to more than the 64 MB of content a page can be <verb> with".
 */
export function pageCostPhrase(report: PageCostReport, verb: string, noun = "a page"): string {
  const within = `${noun} can be ${verb} with`;
  switch (report.kind) {
    case "bytes":
      return `unpacks to more than the ${sizeText(report.bound)} of content ${within}`;
    case "operations":
      return `holds more than the ${countText(report.bound)} operations ${within}`;
    case "values":
      return `holds more than the ${countText(report.bound)} values ${within}`;
    case "token":
      return `holds a string longer than the ${countText(report.bound)} characters ${within}`;
    case "picture":
      return `holds a picture whose own data claims more than the ${countText(report.bound)} pixels a picture can be ${verb} with`;
    case "pictures":
      return `holds pictures of more than the ${countText(report.bound)} pixels in all ${within}`;
    case "vertices":
      return `holds shadings of more than the ${countText(report.bound)} points ${within}`;
    case "samples":
      return `holds shadings whose functions hold more than the ${countText(report.bound)} samples ${within}`;
    case "annotations":
      return `lists more than the ${countText(report.bound)} annotations ${within}`;
    case "atOnce":
      return `and the pages read beside it unpack to more than the ${sizeText(report.bound)} of content pages can be ${verb} with at once`;
    default:
      return `unpacks to more than ${sizeText(report.bound)} ${within}`;
  }
}

/**
 * A whole sentence, without its full stop, of why a document was not read: `subject` is "The
 * PDF" or "This PDF".
 */
export function documentCostText(report: PageCostReport, verb: string, subject: string): string {
  const size = sizeText(report.bound);
  switch (report.kind) {
    case "documentBytes":
      return `${subject}'s pages unpack to more than the ${size} of content in all a document of its size can be ${verb} with`;
    case "documentOperations":
      return `${subject}'s pages hold more than the ${countText(report.bound)} operations in all a document of its size can be ${verb} with`;
    case "documentValues":
      return `${subject}'s pages hold more than the ${countText(report.bound)} values in all a document of its size can be ${verb} with`;
    case "stream":
      return `${subject} holds a stream outside its pages that unpacks to more than the ${size} such a stream can be ${verb} with`;
    case "objectStreams":
      return `${subject}'s streams of objects unpack to more than the ${size} in all a document can be ${verb} with`;
    case "rebuildBytes":
      return `${subject} is damaged: its index of objects is broken, and Pellory rebuilds one only for files of up to ${size}`;
    case "rebuildObjects":
      return `${subject} is damaged: its index of objects is broken, and it holds more than the ${countText(report.bound)} objects Pellory rebuilds an index for`;
    case "mappedCodes":
      return `${subject}'s fonts map more than the ${countText(report.bound)} character codes in all a document can be ${verb} with`;
    case "samples":
      return `${subject}'s functions hold more than the ${countText(report.bound)} samples in all a document can be ${verb} with`;
    default:
      return `${subject} holds, outside its pages, a part that ${pageCostPhrase(report, verb, "such a part")}`;
  }
}

/**
 * Why a document of `pages` pages, more than `maxPdfPages`, is not read, without its full
 * stop: `subject` is "The PDF" or "This PDF".
 */
export function pageCountText(pages: number, verb: string, subject: string): string {
  return `${subject} claims ${countText(pages)} pages, more than the ${countText(maxPdfPages)} a document can be ${verb} with`;
}

/** Why a page is not shown in the reader. */
export function pageNotShownText(report: PageCostReport): string {
  return `This page ${pageCostPhrase(report, "shown")}`;
}

/** A page the reader does not draw because it costs more than a page may; its message says why. */
export class PageNotShownError extends Error {
  constructor(report: PageCostReport) {
    super(pageNotShownText(report));
    this.name = "PageNotShownError";
  }
}

/** Why a document's measuring or showing ended at a bound, whole or of one of its pages. */
export function costText(report: PageCostReport, verb: string, subject: string): string {
  if (isDocumentCost(report)) return documentCostText(report, verb, subject);
  const page = subject === "This PDF" ? "A page of this PDF" : "A page of the PDF";
  return `${page} ${pageCostPhrase(report, verb)}`;
}

/** The names pdf.js gives the errors it makes of a document it cannot read. */
const pdfjsErrorNames = new Set([
  "InvalidPDFException",
  "UnknownErrorException",
  "FormatError",
  "ResponseException",
  "MissingPDFException",
  "UnexpectedResponseException",
  "XRefEntryException",
  "XRefParseException",
]);

/** An error of pdf.js's, as the page gets it; a missing name or message says nothing. */
function pdfjsErrorName(error: unknown): string | undefined {
  if (typeof error !== "object" || error === null) return undefined;
  const name = (error as { name?: unknown }).name;
  return typeof name === "string" ? name : undefined;
}

/** Whether pdf.js gave up on the document because it is locked with a password. */
export const isPasswordError = (error: unknown) => pdfjsErrorName(error) === "PasswordException";

/**
 * Pellory's sentence, without its full stop, for an error pdf.js gave while opening or reading
 * a document (`subject` "The PDF" or "This PDF"); nothing for any other error, which already
 * speaks Pellory's words.
 */
export function pdfFailureText(error: unknown, subject: string): string | undefined {
  if (isPasswordError(error)) {
    return `${subject} is locked with a password, which Pellory can't ask for`;
  }
  const name = pdfjsErrorName(error);
  if (name !== undefined && pdfjsErrorNames.has(name)) {
    return `${subject} is damaged, and Pellory can't read it`;
  }
  return undefined;
}
