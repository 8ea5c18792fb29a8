// The event bus: host events (to `main`) and window-to-window events. The host delivers an
// event only to windows that listen to it, so the first local handler of a name registers with
// the host and the last one to go unregisters.
import { invoke, shellBackend, type ShellBackend, type ShellEvent } from "./bridge";

export type EventHandler<T = unknown> = (message: ShellEvent<T>) => void;
export type Unlisten = () => Promise<void>;

interface Registration {
  handlers: Set<EventHandler>;
  hostId: Promise<number>;
}

const registrations = new Map<string, Registration>();
let hooked: ShellBackend | null = null;

function route(message: ShellEvent): void {
  const registration = registrations.get(message.event);
  if (!registration) return;
  for (const handler of [...registration.handlers]) handler(message);
}

// One delivery hook per backend; a new backend (a test's fake) starts with no registrations.
function hookBackend(): void {
  const backend = shellBackend();
  if (!backend || backend === hooked) return;
  registrations.clear();
  hooked = backend;
  backend.onEvent(route);
}

/** Calls `handler` for every `event` this window receives, until the returned function runs. */
export async function listen<T = unknown>(
  event: string,
  handler: EventHandler<T>,
): Promise<Unlisten> {
  hookBackend();
  let registration = registrations.get(event);
  if (!registration) {
    registration = { handlers: new Set(), hostId: invoke("event.listen", { event }) };
    registrations.set(event, registration);
    registration.hostId.catch(() => registrations.delete(event));
  }
  const entry = registration;
  entry.handlers.add(handler as EventHandler);
  await entry.hostId;
  return async () => {
    if (!entry.handlers.delete(handler as EventHandler) || entry.handlers.size > 0) return;
    if (registrations.get(event) === entry) registrations.delete(event);
    await invoke("event.unlisten", { id: await entry.hostId });
  };
}

/** Sends an event to every window that listens to it, this one included. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke("event.emit", { event, payload: payload ?? null }).then(() => undefined);
}

/** Sends an event to the window labelled `target`. */
export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke("event.emit_to", { target, event, payload: payload ?? null }).then(() => undefined);
}
