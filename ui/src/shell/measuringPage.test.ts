import { afterEach, describe, expect, it, vi } from "vitest";
import {
  fileNotReadText,
  heartbeatMs,
  noHandlerText,
  serveMeasuring,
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
});
