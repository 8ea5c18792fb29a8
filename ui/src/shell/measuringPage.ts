// The measuring page's one road to the host. The page runs in a hidden view of a web process of
// its own, with no command bridge: through its view's script message handler it asks the host
// for a job, says every second that it is at work (so that the host, which keeps the time
// bounds, hears its main thread turn), and sends the job's answer as JSON text, or why the file
// could not be measured. It reads the one file the host serves it for the job, from its own
// origin, whole or a range at a time; a recording's media engine plays it from the loopback
// address the host gives with the job. The host answers a message as it answers the bridge's
// calls: the text of the reply, "=" and JSON.
import { fileTypes, type FileType } from "../model/card";

/** The script message handler of the measuring view. */
export const measureHandlerName = "pelloryMeasure";
/** How often the page says it is at work while a job runs. */
export const heartbeatMs = 1000;

export const noHandlerText = "this page is not a measuring page of the host";
export const fileNotReadText = "The file could not be read for measuring";

/** One job, as the host hands it over. */
export interface MeasureJob {
  id: number;
  type: FileType;
  what: "resolution" | "preview";
  /** Where the page reads the job's file. */
  url: string;
  /** The file's size in bytes. */
  size: number;
  /**
   * Where a recording's media engine plays it from: given when this page's media engine can play
   * one, and the host could offer it.
   */
  media?: string;
}

/** Posts a message to the host; the reply's text comes back as the rejection's message. */
export type PostToHost = (message: unknown) => Promise<unknown>;

/**
 * What measures a job's file: a JSON-ready answer, or a thrown reason. It reads the file at the
 * job's address itself (a range at a time, where its reader can), or asks for its bytes whole.
 */
export type MeasureJobFile = (
  job: MeasureJob,
  bytes: () => Promise<Uint8Array>,
) => Promise<unknown>;

interface MessageHandlers {
  webkit?: {
    messageHandlers?: Record<string, { postMessage(message: unknown): Promise<unknown> }>;
  };
}

/** The view's script message handler of this name, when the page has one. */
export function viewHandler(name = measureHandlerName): PostToHost | undefined {
  const handler = (globalThis as MessageHandlers).webkit?.messageHandlers?.[name];
  return handler ? (message) => handler.postMessage(message) : undefined;
}

/** The host's answer to a message: its JSON, or its failure as an error. */
export async function send(post: PostToHost, message: unknown): Promise<unknown> {
  let text: unknown;
  try {
    await post(message);
    return null;
  } catch (failure) {
    text = typeof failure === "string" ? failure : (failure as Error | undefined)?.message;
  }
  if (typeof text !== "string") throw new Error(noHandlerText);
  if (text.startsWith("=")) return JSON.parse(text.slice(1));
  throw new Error(text.startsWith("!") ? String(JSON.parse(text.slice(1))) : text);
}

const jobTypes: ReadonlySet<string> = new Set(fileTypes);
const jobWants = new Set(["resolution", "preview"]);

/** The host's job, checked; throws on anything else. */
export function parseJob(value: unknown): MeasureJob {
  const job = value as Partial<MeasureJob> | null;
  const good =
    typeof job === "object" &&
    job !== null &&
    Number.isSafeInteger(job.id) &&
    jobTypes.has(job.type as string) &&
    jobWants.has(job.what as string) &&
    typeof job.url === "string" &&
    Number.isSafeInteger(job.size) &&
    (job.size as number) >= 0 &&
    (job.media === undefined || typeof job.media === "string");
  if (!good) throw new Error(`not a measuring job: ${JSON.stringify(value)}`);
  return job as MeasureJob;
}

/** What the page reads files with: `fetch`, or a test's stand-in. */
export type Fetch = (url: string, init?: RequestInit) => Promise<Response>;

async function asked(url: string, init: RequestInit | undefined, get: Fetch): Promise<Response> {
  try {
    return await get(url, init);
  } catch {
    throw new Error(fileNotReadText);
  }
}

/** The bytes of the job's file. */
export async function jobBytes(job: MeasureJob, get: Fetch = fetch): Promise<Uint8Array> {
  const answer = await asked(job.url, undefined, get);
  if (!answer.ok) throw new Error(fileNotReadText);
  return new Uint8Array(await answer.arrayBuffer());
}

/**
 * Bytes `from` to `to` (exclusive, within the file) of the job's file, asked for as ranges until
 * all have come: the host answers a long range in parts.
 */
export async function jobRange(
  job: MeasureJob,
  from: number,
  to: number,
  get: Fetch = fetch,
): Promise<Uint8Array> {
  const end = Math.min(to, job.size);
  if (from === 0 && end === job.size) return jobBytes(job, get);
  const joined = new Uint8Array(Math.max(0, end - from));
  let at = from;
  while (at < end) {
    const answer = await asked(job.url, { headers: { Range: `bytes=${at}-${end - 1}` } }, get);
    if (answer.status !== 206) throw new Error(fileNotReadText);
    const piece = new Uint8Array(await answer.arrayBuffer());
    if (piece.length === 0) throw new Error(fileNotReadText);
    joined.set(piece.subarray(0, end - at), at - from);
    at += piece.length;
  }
  return joined;
}

/** Measures one job and sends its answer or its failure, saying it is at work meanwhile. */
async function runJob(
  post: PostToHost,
  job: MeasureJob,
  measure: MeasureJobFile,
  reasonOf: (error: unknown) => string,
): Promise<void> {
  const beat = setInterval(() => {
    send(post, { kind: "progress", job: job.id }).catch(() => undefined);
  }, heartbeatMs);
  try {
    const answer = await measure(job, () => jobBytes(job));
    await send(post, { kind: "result", job: job.id, text: JSON.stringify(answer) });
  } catch (error) {
    await send(post, { kind: "failure", job: job.id, text: reasonOf(error) });
  } finally {
    clearInterval(beat);
  }
}

/**
 * Serves the host's jobs one after another for as long as the page lives: the host ends the
 * page's process when a job fails or the page has been idle a while.
 */
export async function serveMeasuring(
  measure: MeasureJobFile,
  reasonOf: (error: unknown) => string,
  post: PostToHost | undefined = viewHandler(),
): Promise<void> {
  if (post === undefined) throw new Error(noHandlerText);
  for (;;) {
    const job = parseJob(await send(post, { kind: "ready" }));
    await runJob(post, job, measure, reasonOf);
  }
}
