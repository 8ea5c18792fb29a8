// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { memoryCopyOf } from "./memoryCopy";

/** Answers like the data folder's address: a range gives the file's size, a plain request the file. */
function folderFetcher(size: number, asked: string[]) {
  return async (_url: string, init?: RequestInit) => {
    const range = (init?.headers as Record<string, string> | undefined)?.Range;
    asked.push(range ?? "whole");
    if (range !== undefined) {
      return new Response("x", { status: 206, headers: { "Content-Range": `bytes 0-0/${size}` } });
    }
    return new Response(new Uint8Array(size), { headers: { "Content-Type": "audio/wav" } });
  };
}

describe("memoryCopyOf", () => {
  it("copies a file within the limit and leaves a larger one alone", async () => {
    const asked: string[] = [];
    const copy = await memoryCopyOf("asset://localhost/a.wav", folderFetcher(100, asked), 100);
    expect(copy).toMatch(/^blob:/);
    expect(asked).toEqual(["bytes=0-0", "whole"]);
    const large: string[] = [];
    expect(
      await memoryCopyOf("asset://localhost/a.wav", folderFetcher(101, large), 100),
    ).toBeUndefined();
    expect(large).toEqual(["bytes=0-0"]);
  });

  it("answers nothing for an address already in memory or a read that fails", async () => {
    const asked: string[] = [];
    expect(await memoryCopyOf("blob:x", folderFetcher(1, asked))).toBeUndefined();
    expect(asked).toEqual([]);
    const failing = async () => {
      throw new Error("gone");
    };
    expect(await memoryCopyOf("asset://localhost/a.wav", failing)).toBeUndefined();
  });
});
