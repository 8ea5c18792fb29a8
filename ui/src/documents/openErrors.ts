// Why a document did not open in the reader, in Pellory's words: the reader shows the message as
// it is, with a full stop.

export class PdfOpenError extends Error {
  override name = "PdfOpenError";
}

export class BookOpenError extends Error {
  override name = "BookOpenError";
}
