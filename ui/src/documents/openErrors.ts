// Why a document did not open in the reader, in Pellory's words: the reader shows the message as
// it is, with a full stop.

export class PdfOpenError extends Error {
  override name = "PdfOpenError";
}

export class BookOpenError extends Error {
  override name = "BookOpenError";
}

/**
 * The name of the error a page that is not shown fails with; its message says why. The page
 * view tells it by name, so that it need not load the document's code to know it.
 */
export const pageNotShownName = "PageNotShownError";
