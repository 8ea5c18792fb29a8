// What a document opened for the reader is to its process: a session answering the reader's asks.
import type { DocumentAsk } from "./protocol";

export interface DocumentSession {
  /**
   * The answer to an ask, JSON-ready; a failure's message is a reason in Pellory's words.
   * `started` runs when its work starts: at once, or once the asks before it are done.
   */
  answer(ask: DocumentAsk, started?: () => void): Promise<unknown>;
  close(): void;
}

/** How a session reads its file: at an address a range at a time, or its bytes whole. */
export interface SessionFile {
  url: string;
  bytes(): Promise<Uint8Array>;
}

/** Why an ask no session knows is refused. */
export const unknownAskText = "The document was asked for something it does not have";

/** An ask the document cannot answer: a page it does not have, or no such ask at all. */
export class DocumentAskError extends Error {
  override name = "DocumentAskError";
}
