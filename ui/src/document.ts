// The document page: a hidden page in a web process of its own that reads one document at a
// time for the reader, answering what the reader shows of it. Whatever a file does to this
// process (its memory, its time, a crash) ends only this process, never the reader's window.
import { warmRendererWorker } from "./documentProcess/pdfFile";
import { DocumentSessions } from "./documentProcess/server";
import { fileNotReadText } from "./shell/measuringPage";
import { serveDocuments } from "./shell/documentPage";

/** The bytes of the document's file, for a book, which is an archive read whole. */
async function fileBytes(url: string): Promise<Uint8Array> {
  let answer: Response;
  try {
    answer = await fetch(url);
  } catch {
    throw new Error(fileNotReadText);
  }
  if (!answer.ok) throw new Error(fileNotReadText);
  return new Uint8Array(await answer.arrayBuffer());
}

const sessions = new DocumentSessions();
// The process starts when a document card is pointed at or selected: the renderer's parser
// loads meanwhile, before the reader asks for the first page.
warmRendererWorker();

void serveDocuments({
  open: (session, type, url) => sessions.open(session, type, { url, bytes: () => fileBytes(url) }),
  answer: (session, ask, started) => sessions.answer(session, ask, started),
  close: (session) => sessions.close(session),
  reasonOf: (session, error) => sessions.reasonOf(session, error),
}).catch((error: unknown) => console.error(error));
