// The reader's line to the document it reads. Inside the desktop app the document is opened by
// the host in a process of its own, and every ask travels there and back as JSON; outside it
// (a plain browser, the browser tests) the same document sessions run in this page. Either way
// the reader gets JSON it checks before use, and hears when the document's process has ended.
import type { DocumentSessions } from "../documentProcess/server";
import type { DocumentAsk, DocumentKind } from "../documentProcess/protocol";
import {
  askHostDocument,
  closeHostDocument,
  hostReadsDocuments,
  onHostDocumentEnded,
  openHostDocument,
} from "../shell/readerDocuments";

/** A document file as the reader has it: its data-folder path and an address serving it. */
export interface DocumentFile {
  path: string;
  url: string;
}

export interface DocumentChannel {
  /** The answer to an ask, as JSON; a failure's message is a reason in Pellory's words. */
  ask(ask: DocumentAsk): Promise<unknown>;
  close(): void;
  /** Settles with the reason once the document's process has ended under it; never otherwise. */
  readonly ended: Promise<string>;
}

export type ChannelOpener = (file: DocumentFile, kind: DocumentKind) => Promise<DocumentChannel>;

/** The documents whose process may still end, by token, each with how to tell it. */
const endings = new Map<string, (reason: string) => void>();
let hearing: Promise<unknown> | undefined;

function hearEndings(): Promise<unknown> {
  hearing ??= onHostDocumentEnded(({ token, reason }) => endings.get(token)?.(reason)).catch(
    (error: unknown) => {
      hearing = undefined;
      throw error;
    },
  );
  return hearing;
}

async function hostChannel(file: DocumentFile, kind: DocumentKind): Promise<DocumentChannel> {
  await hearEndings();
  const token = await openHostDocument(file.path, kind);
  let closed = false;
  const ended = new Promise<string>((resolve) => endings.set(token, resolve));
  return {
    ask: (ask) => askHostDocument(token, { ...ask }),
    close: () => {
      if (closed) return;
      closed = true;
      endings.delete(token);
      closeHostDocument(token).catch(() => undefined);
    },
    ended,
  };
}

let pageSessions: Promise<DocumentSessions> | undefined;
let nextPageSession = 0;

async function fetchedBytes(url: string): Promise<Uint8Array> {
  const answer = await fetch(url);
  if (!answer.ok) throw new Error(`The file could not be read (${answer.status})`);
  return new Uint8Array(await answer.arrayBuffer());
}

/**
 * The sessions that read documents in this page, loaded with the first document opened: they
 * bring the renderer and the importers, which a window's start does without.
 */
function sessionsInPage(): Promise<DocumentSessions> {
  pageSessions ??= import("../documentProcess/server").then(
    ({ DocumentSessions }) => new DocumentSessions(),
    (error: unknown) => {
      pageSessions = undefined;
      throw error;
    },
  );
  return pageSessions;
}

/** The document read in this page, its answers passed through JSON as the host's would be. */
async function pageChannel(file: DocumentFile, kind: DocumentKind): Promise<DocumentChannel> {
  const sessions = await sessionsInPage();
  const id = ++nextPageSession;
  sessions.open(id, kind, { url: file.url, bytes: () => fetchedBytes(file.url) });
  return {
    ask: async (ask) => {
      try {
        return JSON.parse(JSON.stringify(await sessions.answer(id, ask))) as unknown;
      } catch (error) {
        throw new Error(sessions.reasonOf(id, error));
      }
    },
    close: () => sessions.close(id),
    ended: new Promise<string>(() => undefined),
  };
}

/** Opens the document where the running shell reads documents: its own process, or this page. */
export const openDocumentChannel: ChannelOpener = (file, kind) =>
  hostReadsDocuments() ? hostChannel(file, kind) : pageChannel(file, kind);
