// Sends the page's reply lines to the host's agent socket. The long end of a read_canvas answer
// stays the same from call to call while the canvas does; the host keeps the last one it was
// handed, so a later answer sends only its lead and the key of that end. The host joins them
// into the line the whole answer would have been.
import type { ReplyLine } from "./mcpHandler";

/** `agent_reply` headers for an answer in parts; the host reads the same names. */
export const keepHeader = "keep";
export const keepFromHeader = "keep-from";
export const keptHeader = "kept";

/** Hands one body to `agent_reply` with its headers. */
export type SendReply = (body: string, headers: Record<string, string>) => Promise<unknown>;

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

export class ReplySender {
  private kept: { end: string; key: string } | undefined;
  private handedOver = 0;

  /** `page` tells this page's keys from those of a page loaded before it. */
  constructor(
    private readonly send: SendReply,
    private readonly page: string = crypto.randomUUID(),
  ) {}

  async reply(connection: number, line: ReplyLine): Promise<unknown> {
    const headers = { connection: String(connection) };
    if (typeof line === "string") return this.send(line, headers);
    const kept = this.kept;
    if (kept !== undefined && kept.end === line.kept) {
      try {
        return await this.send(line.lead, { ...headers, [keptHeader]: kept.key });
      } catch {
        // The host holds another end (a page loaded after this one handed its own): hand it
        // over again with the whole line.
      }
    }
    const key = `${this.page}-${++this.handedOver}`;
    this.kept = { end: line.kept, key };
    return this.send(line.lead + line.kept, {
      ...headers,
      [keepHeader]: key,
      [keepFromHeader]: String(utf8Length(line.lead)),
    });
  }
}
