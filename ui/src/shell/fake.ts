// A fake desktop shell for Vitest: records calls, answers them from scripted handlers, and
// delivers events to the page's listeners as the host would. Like the host, it refuses a
// command that the command table does not declare and arguments that do not match the table,
// so a test cannot pass on a call the real host would refuse.
import { installShellBackend, type ShellBackend, type ShellEvent } from "./bridge";
import { hostRefusal, isDeclaredCommand } from "./fakeRefusals";

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
  bytes?: Uint8Array | string;
  headers?: Record<string, string>;
}

/** Answers one call: a value, or a thrown error (its message becomes the rejection). */
export type FakeAnswer = (call: RecordedCall) => unknown;

export class FakeShell implements ShellBackend {
  readonly calls: RecordedCall[] = [];
  private readonly answers = new Map<string, FakeAnswer>();
  private readonly callbacks = new Set<(message: ShellEvent) => void>();
  private readonly listening = new Map<number, string>();
  private nextListenerId = 1;

  /** The commands and features this fake declares, when it should not answer the desktop's. */
  readonly capabilities?: () => ReadonlySet<string>;

  constructor(
    readonly label = "main",
    capabilities?: Iterable<string>,
  ) {
    if (capabilities !== undefined) {
      const declared = new Set(capabilities);
      this.capabilities = () => declared;
    }
  }

  /** Makes this fake the page's shell until `uninstall`. */
  install(): this {
    installShellBackend(this);
    return this;
  }

  uninstall(): void {
    installShellBackend(null);
  }

  /**
   * Scripts the answer of `command`: a function of the call, or a fixed value. Throws for a
   * command the host does not have, which no page call could reach.
   */
  answer(command: string, answer: FakeAnswer | unknown): this {
    if (!isDeclaredCommand(command)) {
      throw new Error(`FakeShell: "${command}" is not a command of the host's table`);
    }
    this.answers.set(command, typeof answer === "function" ? (answer as FakeAnswer) : () => answer);
    return this;
  }

  /** Scripts a refusal with the host's text. */
  refuse(command: string, text: string): this {
    return this.answer(command, () => {
      throw new Error(text);
    });
  }

  callsOf(command: string): RecordedCall[] {
    return this.calls.filter((call) => call.command === command);
  }

  /** Delivers an event to this page when it listens to it, as the host does. */
  deliver(event: string, payload: unknown = null, source = ""): void {
    if (![...this.listening.values()].includes(event)) return;
    for (const callback of [...this.callbacks]) callback({ event, payload, source });
  }

  async invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    return this.run({ command, args });
  }

  async invokeBytes(
    command: string,
    bytes: Uint8Array | string,
    headers: Record<string, string> = {},
  ): Promise<unknown> {
    return this.run({ command, args: {}, bytes, headers });
  }

  onEvent(callback: (message: ShellEvent) => void): () => void {
    this.callbacks.add(callback);
    return () => this.callbacks.delete(callback);
  }

  private async run(call: RecordedCall): Promise<unknown> {
    this.calls.push(call);
    const refused = hostRefusal(call.command, call.args);
    if (refused !== null) throw new Error(refused);
    const builtIn = this.eventCommand(call);
    if (builtIn !== undefined) return builtIn;
    const answer = this.answers.get(call.command);
    return answer ? answer(call) : null;
  }

  // The bus commands work as in the host, so listeners can be tested without scripting them.
  private eventCommand(call: RecordedCall): unknown {
    const { command, args } = call;
    if (command === "event.listen") {
      const id = this.nextListenerId++;
      this.listening.set(id, String(args.event));
      return id;
    }
    if (command === "event.unlisten") {
      this.listening.delete(Number(args.id));
      return null;
    }
    if (command === "event.emit") {
      this.deliver(String(args.event), args.payload, this.label);
      return null;
    }
    return undefined;
  }
}
