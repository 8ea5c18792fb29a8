// The one road from the page to the native host. Inside the desktop shell, calls go through the
// internals object the shell injects into every page it hosts; outside it (a plain browser)
// every call rejects with `NotInDesktopShellError`. Tests install a fake backend instead.
//
// Calls are typed by the command table: a page names only commands the host declares, with
// their declared arguments, and gets the declared answer.
//
// Errors: a refused or failed call always rejects with an `Error` whose message is the host's
// one text (for example "only the main window writes to the data folder").

import type {
  CommandAnswer,
  CommandArgsParam,
  CommandName,
  JsonCommandName,
  RawCommandName,
} from "./commandTable";

/** A message of the event bus as the host delivers it. */
export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
  /** The label of the window that sent it; "" for the host's own events. */
  source: string;
}

/** What the page needs of the host; the real shell's internals object has this shape. */
export interface ShellBackend {
  /** The label of the window this page runs in. */
  readonly label: string;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** A text body reaches the host as its UTF-8 bytes. */
  invokeBytes(
    command: string,
    bytes: Uint8Array | string,
    headers?: Record<string, string>,
  ): Promise<unknown>;
  /** Registers a callback for every event delivered to this page; returns its removal. */
  onEvent(callback: (message: ShellEvent) => void): () => void;
  /** The commands and features this shell answers, when it declares its own set. */
  capabilities?(): ReadonlySet<string>;
}

export const notInDesktopShellText = "not running inside the desktop shell";

export class NotInDesktopShellError extends Error {
  constructor() {
    super(notInDesktopShellText);
    this.name = "NotInDesktopShellError";
  }
}

const internalsKey = "__PELLORY_INTERNALS__";

let installed: ShellBackend | null = null;

function injectedBackend(): ShellBackend | null {
  if (typeof window === "undefined") return null;
  const internals = (window as unknown as Record<string, unknown>)[internalsKey];
  if (internals == null || typeof (internals as ShellBackend).invoke !== "function") return null;
  return internals as ShellBackend;
}

/** The backend calls go to: an installed one (tests), else the shell's own, else none. */
export function shellBackend(): ShellBackend | null {
  return installed ?? injectedBackend();
}

/** Replaces the backend, for tests; null goes back to the shell's own. */
export function installShellBackend(backend: ShellBackend | null): void {
  installed = backend;
}

export function inDesktopShell(): boolean {
  return shellBackend() !== null;
}

function asError(failure: unknown): Error {
  if (failure instanceof Error) return failure;
  return new Error(typeof failure === "string" ? failure : String(failure));
}

/** Runs one call on the backend; a refusal or failure always rejects with an `Error`. */
async function callBackend<T>(call: (backend: ShellBackend) => Promise<unknown>): Promise<T> {
  const backend = shellBackend();
  if (!backend) throw new NotInDesktopShellError();
  try {
    return (await call(backend)) as T;
  } catch (failure) {
    throw asError(failure);
  }
}

/** Calls a host command with a JSON argument object, as declared in the command table. */
export function invoke<K extends JsonCommandName>(
  command: K,
  ...[args]: CommandArgsParam<K>
): Promise<CommandAnswer<K>> {
  return invokeByName(command, args ?? {});
}

/**
 * Calls a command by a name known only at run time (test seams that pass calls through);
 * the host still checks the name and the arguments.
 */
export function invokeByName<T = unknown>(
  command: CommandName,
  args: Record<string, unknown> = {},
): Promise<T> {
  return callBackend((backend) => backend.invoke(command, args));
}

/**
 * Calls a host command with raw bytes as the body and text headers. A long text is best passed
 * as it is: it goes without a second encoding.
 */
export function invokeBytes<K extends RawCommandName>(
  command: K,
  bytes: Uint8Array | string,
  headers: Record<string, string> = {},
): Promise<CommandAnswer<K>> {
  return callBackend((backend) => backend.invokeBytes(command, bytes, headers));
}

/** The label of this page's window; "main" outside the shell, where there is only one. */
export function currentLabel(): string {
  return shellBackend()?.label ?? "main";
}
