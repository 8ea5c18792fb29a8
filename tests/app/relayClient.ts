// An AI client of `pellory --mcp` for the whole-application tests: JSON-RPC lines to the
// relay's standard input, one a request, and its answers matched by id.
import { spawn, type ChildProcess } from "node:child_process";
import { pelloryBin, type Profile } from "./harness";

export type Message = { id?: unknown; result?: any; error?: { code: number; message: string } };

/** A client of the relay: one line a request, answers matched by id. */
export class RelayClient {
  private buffered = "";
  private readonly answers = new Map<unknown, (message: Message) => void>();
  private nextId = 1;
  readonly exited: Promise<number | null>;

  constructor(readonly child: ChildProcess) {
    child.stdout?.setEncoding("utf8").on("data", (chunk: string) => this.receive(chunk));
    this.exited = new Promise((done) => child.once("exit", (code) => done(code)));
  }

  static start(profile: Profile): RelayClient {
    return new RelayClient(
      spawn(pelloryBin, ["--mcp"], { env: profile.env, stdio: ["pipe", "pipe", "inherit"] }),
    );
  }

  request(method: string, params?: unknown): Promise<Message> {
    const id = this.nextId++;
    return new Promise((done) => {
      this.answers.set(id, done);
      this.child.stdin?.write(JSON.stringify({ jsonrpc: "2.0", id, method, params }) + "\n");
    });
  }

  async tool(
    name: string,
    args: Record<string, unknown> = {},
  ): Promise<{ text: string; isError: boolean }> {
    const answer = await this.request("tools/call", { name, arguments: args });
    if (answer.result === undefined) throw new Error(`${name}: ${JSON.stringify(answer)}`);
    return { text: answer.result.content[0].text, isError: answer.result.isError };
  }

  end(): Promise<number | null> {
    this.child.stdin?.end();
    return this.exited;
  }

  private receive(chunk: string): void {
    this.buffered += chunk;
    for (let end = this.buffered.indexOf("\n"); end >= 0; end = this.buffered.indexOf("\n")) {
      const message = JSON.parse(this.buffered.slice(0, end)) as Message;
      this.buffered = this.buffered.slice(end + 1);
      this.answers.get(message.id)?.(message);
      this.answers.delete(message.id);
    }
  }
}
