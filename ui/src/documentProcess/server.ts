// The documents one process reads for the reader, by session: opened when the reader opens a
// document, answering its asks, closed when it leaves. The document page runs this for the
// host; outside the desktop app the reader runs it in its own page.
import { DocumentAskError, type DocumentSession, type SessionFile } from "./asks";
import { openSession } from "./sessions";
import type { DocumentAsk, DocumentKind } from "./protocol";

/** The failures whose own message is a reason in Pellory's words, told as they are. */
const toldFailures = new Set([
  "PdfOpenError",
  "BookLockedError",
  "UnreadableBookError",
  "DocumentAskError",
]);

/** Why a document the reader asks of is not open. */
export const noSessionText = "The document is no longer open";

/** The reason of a failure the reader shows, without its full stop. */
export function readerFailureText(error: unknown, kind: DocumentKind | undefined): string {
  if (error instanceof Error && toldFailures.has(error.name)) return error.message;
  return kind === "epub" ? "Pellory couldn't open this EPUB" : "Pellory couldn't open this PDF";
}

export class DocumentSessions {
  private readonly sessions = new Map<number, { kind: DocumentKind; session: DocumentSession }>();

  open(id: number, kind: DocumentKind, file: SessionFile): void {
    this.close(id);
    this.sessions.set(id, { kind, session: openSession(kind, file) });
  }

  answer(id: number, ask: unknown, started?: () => void): Promise<unknown> {
    const open = this.sessions.get(id);
    if (open === undefined) return Promise.reject(new DocumentAskError(noSessionText));
    return open.session.answer(ask as DocumentAsk, started);
  }

  close(id: number): void {
    this.sessions.get(id)?.session.close();
    this.sessions.delete(id);
  }

  reasonOf(id: number, error: unknown): string {
    return readerFailureText(error, this.sessions.get(id)?.kind);
  }
}
