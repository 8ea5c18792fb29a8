// Documents the host opens for the reader, each in a process of its own: a file that makes that
// process run out of memory, crash or hang ends only that process, and the reader says why in
// its document's place. The answers are the document process's as the host passed them on, to
// be checked before use (documentProcess/protocol.ts).
import { invoke } from "./bridge";
import { shellCan } from "./capabilities";
import { listen, type Unlisten } from "./events";

/** The event the host sends the main window when a document's process has ended. */
export const documentEndedEvent = "reader-document-ended";

export interface DocumentEnded {
  token: string;
  reason: string;
}

/** Whether the running shell opens the reader's documents in processes of their own. */
export function hostReadsDocuments(): boolean {
  return shellCan("open_reader_document");
}

/** Opens the data-folder file at `path` for the reader; answers the document's token. */
export async function openHostDocument(path: string, type: "pdf" | "epub"): Promise<string> {
  const { token } = await invoke("open_reader_document", { path, type });
  if (typeof token !== "string") throw new Error("The host named no document");
  return token;
}

/** One ask of the open document: its answer as the document process gave it. */
export function askHostDocument(token: string, ask: Record<string, unknown>): Promise<unknown> {
  return invoke("reader_document_ask", { token, ask });
}

export function closeHostDocument(token: string): Promise<void> {
  return invoke("close_reader_document", { token }).then(() => undefined);
}

/** Hears every document whose process ended, with the reason in Pellory's words. */
export function onHostDocumentEnded(heard: (ended: DocumentEnded) => void): Promise<Unlisten> {
  return listen<DocumentEnded>(documentEndedEvent, ({ payload }) => {
    if (typeof payload?.token === "string" && typeof payload.reason === "string") heard(payload);
  });
}

/** Has a document process started ahead of a document the reader may open soon. */
export function prepareHostDocument(): void {
  if (shellCan("prepare_reader_document")) {
    invoke("prepare_reader_document").catch(() => undefined);
  }
}

/** Has a measuring process started ahead of files about to be dropped. */
export function prepareHostMeasuring(): void {
  if (shellCan("prepare_measuring")) invoke("prepare_measuring").catch(() => undefined);
}
