import { afterEach, describe, expect, it, vi } from "vitest";
import {
  documentHeartbeatMs,
  parseOrder,
  serveDocuments,
  type DocumentOrders,
} from "./documentPage";
import type { PostToHost } from "./measuringPage";

type Sent = { kind: string; session?: number; id?: number; ok?: boolean; text?: string };

/**
 * A host as the document view's handler answers: the reply's text comes back as the rejection's
 * message, "=" and JSON. The page's ask for its next order waits until the test gives one.
 */
function fakeHost() {
  const sent: Sent[] = [];
  const orders: unknown[] = [];
  const asking: ((order: unknown) => void)[] = [];
  const post: PostToHost = (message) => {
    sent.push(message as Sent);
    if ((message as Sent).kind !== "ready") return Promise.reject(new Error("=null"));
    return new Promise((_, reject) => {
      const hand = (order: unknown) => reject(new Error(`=${JSON.stringify(order)}`));
      if (orders.length > 0) hand(orders.shift());
      else asking.push(hand);
    });
  };
  const give = (...given: unknown[]) => {
    for (const order of given) {
      const hand = asking.shift();
      if (hand) hand(order);
      else orders.push(order);
    }
  };
  const readies = () => sent.filter((m) => m.kind === "ready").length;
  // Every order given has been taken once the page asks for the one after the last.
  const taken = (count: number) => vi.waitFor(() => expect(readies()).toBe(count + 1));
  return { post, sent, give, taken };
}

/** The page's sessions, played by the test: each ask's answer settles when the test says. */
function fakeOrders() {
  const done = new Map<number, { answer(value: unknown): void; fail(error: unknown): void }>();
  const start = new Map<number, () => void>();
  const opened: [number, string, string][] = [];
  const closed: number[] = [];
  const orders: DocumentOrders = {
    open: (session, type, url) => void opened.push([session, type, url]),
    close: (session) => void closed.push(session),
    answer: (_, ask, started) =>
      new Promise((answer, fail) => {
        done.set((ask as { n: number }).n, { answer, fail });
        start.set((ask as { n: number }).n, started);
      }),
    reasonOf: (session, error) => `${session}: ${(error as Error).message}`,
  };
  return { orders, opened, closed, done, start };
}

const open = (session: number) => ({ order: "open", session, type: "pdf", url: "pellory://f/1" });
const ask = (session: number, id: number, n = id) => ({ order: "ask", session, id, ask: { n } });
const answers = (sent: Sent[]) => sent.filter((m) => m.kind === "answer");
const starts = (sent: Sent[]) => sent.filter((m) => m.kind !== "ready" && m.kind !== "beat");

describe("the document page", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ["an opening", open(3)],
    ["an opening of a book", { order: "open", session: 3, type: "epub", url: "u" }],
    ["an ask", ask(3, 9)],
    ["an ask of nothing", { order: "ask", session: 3, id: 9 }],
    ["a close", { order: "close", session: 3 }],
  ])("takes %s from the host", (_, order) => expect(parseOrder(order)).toEqual(order));

  it.each([
    ["nothing", null],
    ["a text", "open"],
    ["a list", [open(1)]],
    ["an order of no session", { order: "close" }],
    ["a session as text", { order: "close", session: "1" }],
    ["a session between numbers", { order: "close", session: 1.5 }],
    ["an opening of a Word document", { ...open(1), type: "docx" }],
    ["an opening of no address", { order: "open", session: 1, type: "pdf" }],
    ["an ask of no id", { order: "ask", session: 1, ask: {} }],
    ["an ask whose id is text", { order: "ask", session: 1, id: "2", ask: {} }],
    ["an order of no kind it knows", { order: "drop", session: 1 }],
  ])("refuses %s as an order", (_, order) => {
    expect(() => parseOrder(order)).toThrow("not a document order");
  });

  it("opens and closes the documents the host orders, and stops at an order it cannot read", async () => {
    const host = fakeHost();
    const page = fakeOrders();
    host.give(open(1), { order: "close", session: 1 }, open(2), { order: "open", session: 3 });
    await expect(serveDocuments(page.orders, host.post)).rejects.toThrow("not a document order");
    expect(page.opened).toEqual([
      [1, "pdf", "pellory://f/1"],
      [2, "pdf", "pellory://f/1"],
    ]);
    expect(page.closed).toEqual([1]);
  });

  it("runs only as a document view's page", async () => {
    await expect(serveDocuments(fakeOrders().orders, undefined)).rejects.toThrow(
      "not a document page",
    );
  });

  it("answers each ask as it finishes, a slow one holding up no later one", async () => {
    const host = fakeHost();
    const page = fakeOrders();
    void serveDocuments(page.orders, host.post);
    host.give(open(4), ask(4, 1), ask(4, 2), ask(4, 3));
    await host.taken(4);
    expect(answers(host.sent)).toEqual([]);

    page.done.get(2)!.answer({ picture: "second" });
    page.done.get(3)!.answer({ picture: "third" });
    await vi.waitFor(() => expect(answers(host.sent)).toHaveLength(2));
    page.done.get(1)!.answer({ kind: "pdf", pages: 2 });
    await vi.waitFor(() => expect(answers(host.sent)).toHaveLength(3));
    expect(answers(host.sent)).toEqual([
      { kind: "answer", session: 4, id: 2, ok: true, text: '{"picture":"second"}' },
      { kind: "answer", session: 4, id: 3, ok: true, text: '{"picture":"third"}' },
      { kind: "answer", session: 4, id: 1, ok: true, text: '{"kind":"pdf","pages":2}' },
    ]);
  });

  it("tells the host when the work of an ask starts, once, and nothing of an ask still waiting", async () => {
    const host = fakeHost();
    const page = fakeOrders();
    void serveDocuments(page.orders, host.post);
    host.give(open(5), ask(5, 1), ask(5, 2));
    await host.taken(3);
    page.start.get(1)!();
    page.start.get(1)!();
    page.done.get(1)!.answer({ picture: "first" });
    await vi.waitFor(() => expect(answers(host.sent)).toHaveLength(1));
    page.start.get(2)!();
    page.done.get(2)!.answer({ picture: "second" });
    await vi.waitFor(() => expect(answers(host.sent)).toHaveLength(2));
    expect(starts(host.sent)).toEqual([
      { kind: "started", session: 5, id: 1 },
      { kind: "answer", session: 5, id: 1, ok: true, text: '{"picture":"first"}' },
      { kind: "started", session: 5, id: 2 },
      { kind: "answer", session: 5, id: 2, ok: true, text: '{"picture":"second"}' },
    ]);
  });

  it("answers a failed ask with its reason in the page's words", async () => {
    const host = fakeHost();
    const page = fakeOrders();
    page.orders.answer = (_, asked) => {
      if ((asked as { n: number }).n === 2) throw new Error("thrown at once");
      return Promise.reject(new Error("The document has no page 40"));
    };
    void serveDocuments(page.orders, host.post);
    host.give(open(6), ask(6, 1), ask(6, 2));
    await vi.waitFor(() => expect(answers(host.sent)).toHaveLength(2));
    expect(answers(host.sent)).toEqual(
      expect.arrayContaining([
        { kind: "answer", session: 6, id: 1, ok: false, text: "6: The document has no page 40" },
        { kind: "answer", session: 6, id: 2, ok: false, text: "6: thrown at once" },
      ]),
    );
  });

  it("says each second that each open document is at work, and nothing of a closed one", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const host = fakeHost();
    void serveDocuments(fakeOrders().orders, host.post);
    const beats = () => host.sent.filter((m) => m.kind === "beat").map((m) => m.session);
    const beatsOver = (ms: number) => {
      const before = beats().length;
      vi.advanceTimersByTime(ms);
      return beats().slice(before);
    };

    await host.taken(0);
    expect(beatsOver(documentHeartbeatMs * 3)).toEqual([]);
    host.give(open(1), open(2));
    await host.taken(2);
    expect(beatsOver(documentHeartbeatMs * 2.5)).toEqual([1, 2, 1, 2]);
    host.give({ order: "close", session: 1 });
    await host.taken(3);
    expect(beatsOver(documentHeartbeatMs)).toEqual([2]);
    host.give({ order: "close", session: 2 });
    await host.taken(4);
    expect(beatsOver(documentHeartbeatMs * 3)).toEqual([]);
  });
});
