import { describe, expect, it } from "vitest";
import type { FileLocation } from "./fileStore";
import { MemoryFileStore } from "./memoryFileStore";
import { storedRecording } from "./storedRecording";

/** The host's asset address for a file of this many bytes, answering ranges of at most `cap`. */
function assetServer(bytes: Uint8Array | undefined, cap: number) {
  const asked: string[] = [];
  const fetcher = async (_url: string, init?: RequestInit) => {
    const range = new Headers(init?.headers).get("Range") ?? "";
    asked.push(range);
    if (bytes === undefined) return new Response(null, { status: 404 });
    const [, from, to] = /^bytes=(\d+)-(\d+)$/.exec(range)!.map(Number);
    if (from >= bytes.length) {
      return new Response(null, {
        status: 416,
        headers: { "Content-Range": `bytes */${bytes.length}` },
      });
    }
    const last = Math.min(to, from + cap - 1, bytes.length - 1);
    return new Response(bytes.slice(from, last + 1), {
      status: 206,
      headers: { "Content-Range": `bytes ${from}-${last}/${bytes.length}` },
    });
  };
  return { fetcher, asked };
}

/** A store that locates its files at an address, as the data-folder store does. */
class LocatingStore extends MemoryFileStore {
  override async locate(path: string): Promise<FileLocation | undefined> {
    return { url: `asset://localhost/${path}`, absolutePath: `/${path}` };
  }
}

describe("a stored recording", () => {
  const bytes = Uint8Array.from({ length: 1000 }, (_, i) => i % 251);

  it("is read by ranges, asked again where an answer stopped short, never whole", async () => {
    const { fetcher, asked } = assetServer(bytes, 300);
    const file = (await storedRecording(new LocatingStore(), "Files/talk.mp4", fetcher))!;
    expect(file.size).toBe(1000);
    expect(await file.read(100, 800)).toEqual(bytes.slice(100, 800));
    expect(asked).toEqual(["bytes=0-0", "bytes=100-799", "bytes=400-799", "bytes=700-799"]);
    expect(await file.read(900, 5000)).toEqual(bytes.slice(900));
  });

  it("of no bytes has its size, and one not there is nothing", async () => {
    const empty = assetServer(new Uint8Array(0), 300);
    expect((await storedRecording(new LocatingStore(), "a.mp3", empty.fetcher))?.size).toBe(0);
    const missing = assetServer(undefined, 300);
    expect(await storedRecording(new LocatingStore(), "a.mp3", missing.fetcher)).toBeUndefined();
  });

  it("in a store that cannot locate its files is the bytes it holds", async () => {
    const store = new MemoryFileStore();
    await store.writeBytes("Files/a.wav", bytes);
    const file = (await storedRecording(store, "Files/a.wav"))!;
    expect(file.size).toBe(1000);
    expect(await file.read(10, 20)).toEqual(bytes.slice(10, 20));
    expect(await storedRecording(store, "Files/gone.wav")).toBeUndefined();
  });
});
