import { describe, expect, it } from "vitest";
import { ReplySender } from "./replies";

/** A host that keeps ends as `agent_reply` does and records the lines it would write. */
class KeepingHost {
  sent: { body: string; headers: Record<string, string> }[] = [];
  lines: string[] = [];
  private end: { key: string; text: string } | undefined;

  send = async (body: string, headers: Record<string, string>): Promise<null> => {
    this.sent.push({ body, headers });
    if (headers.kept !== undefined) {
      if (this.end?.key !== headers.kept) throw new Error("no end is kept under that key");
      this.lines.push(body + this.end.text);
      return null;
    }
    if (headers.keep !== undefined) {
      const bytes = new TextEncoder().encode(body);
      const from = Number(headers["keep-from"]);
      this.end = { key: headers.keep, text: new TextDecoder().decode(bytes.subarray(from)) };
    }
    this.lines.push(body);
    return null;
  };

  /** Another page handed the host an end of its own. */
  forget(): void {
    this.end = { key: "other", text: "" };
  }
}

describe("ReplySender", () => {
  it("sends a whole line as it is", async () => {
    const host = new KeepingHost();
    await new ReplySender(host.send, "p").reply(3, '{"id":1}');
    expect(host.sent).toEqual([{ body: '{"id":1}', headers: { connection: "3" } }]);
  });

  it("hands the end over once and then sends only the leads, the same lines coming out", async () => {
    const host = new KeepingHost();
    const sender = new ReplySender(host.send, "p");
    const end = '\\n\\n## Grüße · ☃ \\ud83d\\ude00"}],"isError":false}}';
    const leads = ['{"id":1,"text":"Canvas: Ä', '{"id":2,"text":"Canvas: Ä', '{"id":"x","text":"B'];
    for (const lead of leads) await sender.reply(7, { lead, kept: end });
    expect(host.lines).toEqual(leads.map((lead) => lead + end));
    expect(host.sent.map(({ headers }) => headers)).toEqual([
      {
        connection: "7",
        keep: "p-1",
        "keep-from": String(new TextEncoder().encode(leads[0]).length),
      },
      { connection: "7", kept: "p-1" },
      { connection: "7", kept: "p-1" },
    ]);
    expect(host.sent[1].body).toBe(leads[1]);
  });

  it("hands a changed end over again under a new key", async () => {
    const host = new KeepingHost();
    const sender = new ReplySender(host.send, "p");
    await sender.reply(1, { lead: "a", kept: "B" });
    await sender.reply(1, { lead: "a", kept: "C" });
    expect(host.lines).toEqual(["aB", "aC"]);
    expect(host.sent[1].headers).toEqual({ connection: "1", keep: "p-2", "keep-from": "1" });
  });

  it("sends the whole line again when the host no longer holds the end", async () => {
    const host = new KeepingHost();
    const sender = new ReplySender(host.send, "p");
    await sender.reply(1, { lead: "a", kept: "B" });
    host.forget();
    await sender.reply(1, { lead: "b", kept: "B" });
    await sender.reply(1, { lead: "c", kept: "B" });
    expect(host.lines).toEqual(["aB", "bB", "cB"]);
    expect(host.sent.map(({ headers }) => headers.keep ?? `kept ${headers.kept}`)).toEqual([
      "p-1",
      "kept p-1",
      "p-2",
      "kept p-2",
    ]);
  });

  it("fails when the whole line is refused too", async () => {
    const sender = new ReplySender(async () => Promise.reject(new Error("too long")), "p");
    await expect(sender.reply(1, { lead: "a", kept: "B" })).rejects.toThrow("too long");
  });
});
