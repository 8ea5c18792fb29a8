// A recording of the data folder as its measuring reads it: by parts, through its address, and
// played from where it lies, so that the page never holds a file of any size whole. Stores that
// cannot locate files (the browser's, memory) hand over the bytes they hold.
import type { FileStore, ServedFile } from "./fileStore";

/** An address a media element loads the file from; released once measured. */
export interface PlayedStoredFile extends ServedFile {
  /** The address answers cross-origin reads, so that a frame drawn from it can be kept. */
  cors?: boolean;
}

export interface StoredRecording {
  size: number;
  /** Bytes `from` to `to` (exclusive) of the file. */
  read(from: number, to: number): Promise<Uint8Array>;
  play(): Promise<PlayedStoredFile>;
}

type Fetcher = (url: string, init?: RequestInit) => Promise<Response>;

/** The file's size from the answer to a one-byte range; nothing when the file is not there. */
async function sizeAt(url: string, fetcher: Fetcher): Promise<number | undefined> {
  const probe = await fetcher(url, { headers: { Range: "bytes=0-0" } });
  await probe.body?.cancel().catch(() => undefined);
  if (probe.status === 404) return undefined;
  // An empty file has no first byte: its size comes with the refusal.
  const total = Number(probe.headers.get("Content-Range")?.split("/")[1]);
  if ((probe.ok || probe.status === 416) && Number.isInteger(total) && total >= 0) return total;
  throw new Error(`The file could not be read (HTTP ${probe.status})`);
}

/** Bytes `from` to `to` of the file, asked for as ranges until all have come. */
async function readRange(
  url: string,
  from: number,
  to: number,
  fetcher: Fetcher,
): Promise<Uint8Array> {
  const pieces: Uint8Array[] = [];
  let at = from;
  while (at < to) {
    const answer = await fetcher(url, { headers: { Range: `bytes=${at}-${to - 1}` } });
    if (answer.status !== 206) {
      await answer.body?.cancel().catch(() => undefined);
      throw new Error(`The file could not be read (HTTP ${answer.status})`);
    }
    const piece = new Uint8Array(await answer.arrayBuffer());
    if (piece.length === 0) break;
    pieces.push(piece.subarray(0, to - at));
    at += piece.length;
  }
  if (pieces.length === 1) return pieces[0];
  const joined = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
  let offset = 0;
  for (const piece of pieces) {
    joined.set(piece, offset);
    offset += piece.length;
  }
  return joined;
}

function heldRecording(bytes: Uint8Array): StoredRecording {
  return {
    size: bytes.length,
    read: async (from, to) => bytes.subarray(from, to),
    play: async () => {
      const url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>]));
      return { url, cors: true, release: () => URL.revokeObjectURL(url) };
    },
  };
}

/** The recording at the data-folder path, or nothing when it is not there. */
export async function storedRecording(
  fs: FileStore,
  path: string,
  fetcher: Fetcher = (url, init) => fetch(url, init),
): Promise<StoredRecording | undefined> {
  const location = await fs.locate(path);
  if (location === undefined) {
    const bytes = await fs.readBytes(path);
    return bytes === undefined ? undefined : heldRecording(bytes);
  }
  const size = await sizeAt(location.url, fetcher);
  if (size === undefined) return undefined;
  return {
    size,
    read: (from, to) => readRange(location.url, from, Math.min(to, size), fetcher),
    play: async () => {
      // The loopback address answers the app's own pages' reads, so a video's frame can be kept.
      if (fs.serveMedia !== undefined) return { ...(await fs.serveMedia(path)), cors: true };
      return { url: location.url, cors: true, release: () => undefined };
    },
  };
}
