import { afterEach, describe, expect, it, vi } from "vitest";
import {
  fileNotReadText,
  heartbeatMs,
  jobRange,
  noHandlerText,
  parseJob,
  serveMeasuring,
  type Fetch,
  type MeasureJob,
  type PostToHost,
} from "./measuringPage";

type Sent = { kind: string; job?: number; text?: string };

/**
 * A host as the measuring view's handler answers: the reply's text comes back as the rejection's
 * message, "=" and JSON. It hands out its jobs in turn; past the last, an ask is never answered.
 */
function fakeHost(jobs: unknown[]) {
  const sent: Sent[] = [];
  const post: PostToHost = async (message) => {
    sent.push(message as Sent);
    if ((message as Sent).kind !== "ready") throw new Error("=null");
    if (jobs.length === 0) return new Promise(() => undefined);
    throw new Error(`=${JSON.stringify(jobs.shift())}`);
  };
  return { post, sent };
}

const bytesUrl = (bytes: number[]) =>
  `data:application/octet-stream;base64,${Buffer.from(bytes).toString("base64")}`;
const job = (id: number, url = bytesUrl([1, 2, 3])): MeasureJob => ({
  id,
  type: "pdf",
  what: "resolution",
  url,
  size: 3,
});
const reasonOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
const until = (sent: Sent[], count: number) =>
  vi.waitFor(() => expect(sent.filter((m) => m.kind === "ready").length).toBe(count));

describe("the measuring page", () => {
  afterEach(() => vi.useRealTimers());

  it("measures each job's file and sends its answer as JSON, or why it could not", async () => {
    const host = fakeHost([job(1), job(2)]);
    const seen: number[][] = [];
    void serveMeasuring(
      async (asked, read) => {
        const bytes = await read();
        seen.push([...bytes]);
        if (asked.id === 2) throw new Error("No text found in the document");
        return { basis: { measure: "words", count: bytes.length } };
      },
      reasonOf,
      host.post,
    );
    await until(host.sent, 3);
    expect(seen).toEqual([
      [1, 2, 3],
      [1, 2, 3],
    ]);
    expect(host.sent.filter((m) => m.kind !== "ready" && m.kind !== "progress")).toEqual([
      { kind: "result", job: 1, text: JSON.stringify({ basis: { measure: "words", count: 3 } }) },
      { kind: "failure", job: 2, text: "No text found in the document" },
    ]);
  });

  it("says so when the job's file cannot be read", async () => {
    const host = fakeHost([job(1, "pellory-nowhere://file")]);
    void serveMeasuring(
      async (_, read) => {
        await read();
        return {};
      },
      reasonOf,
      host.post,
    );
    await until(host.sent, 2);
    expect(host.sent).toContainEqual({ kind: "failure", job: 1, text: fileNotReadText });
  });

  it("says it is at work every second while it measures, and not after", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const host = fakeHost([job(7)]);
    let finish!: () => void;
    void serveMeasuring(
      () => new Promise((done) => (finish = () => done({}))),
      reasonOf,
      host.post,
    );
    await vi.waitFor(() => expect(finish).toBeDefined());
    vi.advanceTimersByTime(heartbeatMs * 2.5);
    finish();
    await until(host.sent, 2);
    vi.advanceTimersByTime(heartbeatMs * 3);
    expect(host.sent.filter((m) => m.kind === "progress")).toEqual([
      { kind: "progress", job: 7 },
      { kind: "progress", job: 7 },
    ]);
  });

  it("takes no job it cannot read, and runs only as a measuring view's page", async () => {
    const host = fakeHost([{ id: 1, type: "audio", what: "resolution", url: "x" }]);
    await expect(serveMeasuring(async () => ({}), reasonOf, host.post)).rejects.toThrow(
      "not a measuring job",
    );
    await expect(serveMeasuring(async () => ({}), reasonOf, undefined)).rejects.toThrow(
      noHandlerText,
    );
  });

  const recordingJob = { id: 4, type: "video", what: "resolution", url: "u", size: 10 };
  it.each([
    ["a recording with the address it plays from", { ...recordingJob, media: "http://m/t" }, true],
    ["a recording its media engine cannot play", recordingJob, true],
    ["a text file", { ...recordingJob, type: "text" }, true],
    ["a file of no type a card has", { ...recordingJob, type: "zip" }, false],
    ["no size", { ...recordingJob, size: undefined }, false],
    ["a negative size", { ...recordingJob, size: -1 }, false],
    ["a size past a safe whole number", { ...recordingJob, size: 2 ** 53 }, false],
    ["a playing address that is no text", { ...recordingJob, media: 7 }, false],
  ])("reads the job of %s, or refuses it", (_, value, taken) => {
    if (taken) expect(parseJob(value)).toEqual(value);
    else expect(() => parseJob(value)).toThrow("not a measuring job");
  });
});

describe("the job's file read by ranges", () => {
  const file = Uint8Array.from({ length: 40 }, (_, i) => i);
  const rangeJob: MeasureJob = { ...job(1, "job:file"), size: file.length };

  /** The host as it answers: a range in parts of at most `part` bytes, the whole file at once. */
  function host(part: number, status = 206) {
    const asked: (string | null)[] = [];
    const get: Fetch = async (_, init) => {
      const range = new Headers(init?.headers).get("Range");
      asked.push(range);
      if (range === null) return new Response(file.slice());
      const [, first, last] = /bytes=(\d+)-(\d+)/.exec(range)!.map(Number);
      return new Response(file.slice(first, Math.min(last + 1, first + part)), { status });
    };
    return { get, asked };
  }

  it("asks on where a shortened answer ended until the range is whole", async () => {
    const { get, asked } = host(8);
    expect([...(await jobRange(rangeJob, 5, 30, get))]).toEqual([...file.slice(5, 30)]);
    expect(asked).toEqual(["bytes=5-29", "bytes=13-29", "bytes=21-29", "bytes=29-29"]);
  });

  it("reads the whole file in one answer, and a range past its end to its end", async () => {
    const whole = host(8);
    expect([...(await jobRange(rangeJob, 0, 40, whole.get))]).toEqual([...file]);
    expect(whole.asked).toEqual([null]);
    const tail = host(64);
    expect([...(await jobRange(rangeJob, 36, 100, tail.get))]).toEqual([36, 37, 38, 39]);
  });

  it.each([
    ["an answer that is not a part", host(8, 200).get],
    ["an empty part", host(0).get],
    ["a read that fails", (() => Promise.reject(new TypeError("gone"))) as Fetch],
  ])("fails with a reason of its own on %s", async (_, get) => {
    await expect(jobRange(rangeJob, 1, 9, get)).rejects.toThrow(fileNotReadText);
  });
});
