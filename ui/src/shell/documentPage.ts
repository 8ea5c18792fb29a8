// The document page's one road to the host. The page runs in a hidden view of a web process of
// its own, with no command bridge, and reads for the reader one document at a time: through its
// view's script message handler it asks the host for its next order (open a document, answer the
// reader's ask, close the document), says every second while a document is open that it is at
// work (so that the host, which keeps the time bounds, hears its main thread turn), says when it
// starts the work of an ask (the host counts the ask's time from then: one may wait its turn
// behind others), and sends each answer as JSON text, or why there is none. It reads the one file
// the host serves it for the document, from its own origin.
import { send, viewHandler, type PostToHost } from "./measuringPage";

/** The script message handler of the document view. */
export const documentHandlerName = "pelloryDocument";
/** How often the page says it is at work while a document is open. */
export const documentHeartbeatMs = 1000;

export type DocumentOrder =
  | { order: "open"; session: number; type: "pdf" | "epub"; url: string }
  | { order: "ask"; session: number; id: number; ask: unknown }
  | { order: "close"; session: number };

/** What the page does with the host's orders: answers are JSON-ready, failures reasons. */
export interface DocumentOrders {
  open(session: number, type: "pdf" | "epub", url: string): void;
  /** The answer to an ask; `started` runs once its work starts, after any turn it waits. */
  answer(session: number, ask: unknown, started: () => void): Promise<unknown>;
  close(session: number): void;
  /** A failure's reason, in Pellory's words. */
  reasonOf(session: number, error: unknown): string;
}

const isSession = (value: unknown): value is number => Number.isSafeInteger(value);

/** The host's order, checked; throws on anything else. */
export function parseOrder(value: unknown): DocumentOrder {
  const order = value as Partial<Record<string, unknown>> | null;
  if (typeof order === "object" && order !== null && isSession(order.session)) {
    if (
      order.order === "open" &&
      (order.type === "pdf" || order.type === "epub") &&
      typeof order.url === "string"
    ) {
      return order as DocumentOrder;
    }
    if (order.order === "ask" && isSession(order.id)) return order as DocumentOrder;
    if (order.order === "close") return order as DocumentOrder;
  }
  throw new Error(`not a document order: ${JSON.stringify(value)}`);
}

async function answerAsk(
  post: PostToHost,
  orders: DocumentOrders,
  order: Extract<DocumentOrder, { order: "ask" }>,
): Promise<void> {
  const { session, id } = order;
  let told = false;
  const started = () => {
    if (told) return;
    told = true;
    send(post, { kind: "started", session, id }).catch(() => undefined);
  };
  let message: { kind: "answer"; session: number; id: number; ok: boolean; text: string };
  try {
    const answer = await orders.answer(session, order.ask, started);
    message = { kind: "answer", session, id, ok: true, text: JSON.stringify(answer) };
  } catch (error) {
    message = { kind: "answer", session, id, ok: false, text: orders.reasonOf(session, error) };
  }
  await send(post, message).catch(() => undefined);
}

/**
 * Serves the host's orders for as long as the page lives: each ask is answered as soon as it
 * can be, several at once, while the page says every second that a document is open.
 */
export async function serveDocuments(
  orders: DocumentOrders,
  post: PostToHost | undefined = viewHandler(documentHandlerName),
): Promise<void> {
  if (post === undefined) throw new Error("this page is not a document page of the host");
  const open = new Set<number>();
  const beat = setInterval(() => {
    for (const session of open) send(post, { kind: "beat", session }).catch(() => undefined);
  }, documentHeartbeatMs);
  try {
    for (;;) {
      const order = parseOrder(await send(post, { kind: "ready" }));
      if (order.order === "open") {
        open.add(order.session);
        orders.open(order.session, order.type, order.url);
      } else if (order.order === "close") {
        open.delete(order.session);
        orders.close(order.session);
      } else {
        void answerAsk(post, orders, order);
      }
    }
  } finally {
    clearInterval(beat);
  }
}
