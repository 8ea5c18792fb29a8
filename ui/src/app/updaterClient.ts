// The host's update state, mirrored for the title bar's note and the settings' Updates row.
// Outside the desktop shell the state stays "off".
import { productName } from "../model/identity";
import { updatesOff, type UpdateState } from "../settings/updateState";
import {
  invokeByName,
  shellCan,
  type CommandName,
  listen,
  type EventHandler,
  type Unlisten,
} from "../shell";

export const updateChangedEvent = "update-changed";

export interface UpdaterClient {
  readonly state: UpdateState;
  check(): Promise<void>;
  install(): Promise<void>;
  /** Returns a function that removes the listener. */
  onChange(listener: (state: UpdateState) => void): () => void;
}

/** What the live client needs of the shell; tests pass their own. */
export interface UpdaterShell {
  invoke(command: CommandName): Promise<unknown>;
  listen(event: string, handler: EventHandler<UpdateState>): Promise<Unlisten>;
}

const defaultShell: UpdaterShell = {
  invoke: (command) => invokeByName(command),
  listen: (event, handler) => listen<UpdateState>(event, handler),
};

export function staticUpdaterClient(): UpdaterClient {
  return {
    state: updatesOff,
    check: async () => {},
    install: async () => {},
    onChange: () => () => {},
  };
}

const carriesVersion = (state: UpdateState) =>
  state.kind === "downloading" || state.kind === "ready";

function sameState(a: UpdateState, b: UpdateState): boolean {
  return a.kind === b.kind && (!carriesVersion(a) || a.version === b.version);
}

export async function createUpdaterClient(
  shell: UpdaterShell | null = shellCan("update_status") ? defaultShell : null,
): Promise<UpdaterClient> {
  if (!shell) return staticUpdaterClient();
  let state: UpdateState = updatesOff;
  const listeners: ((state: UpdateState) => void)[] = [];
  const apply = (next: UpdateState) => {
    if (sameState(state, next)) return;
    state = next;
    for (const listener of [...listeners]) listener(next);
  };
  // Subscribed before asking, so that no change in between is lost.
  await shell.listen(updateChangedEvent, (message) => apply(message.payload));
  apply((await shell.invoke("update_status")) as UpdateState);
  return {
    get state() {
      return state;
    },
    async check() {
      apply((await shell.invoke("update_check")) as UpdateState);
    },
    async install() {
      await shell.invoke("update_install");
    },
    onChange(listener) {
      listeners.push(listener);
      return () => {
        const at = listeners.indexOf(listener);
        if (at >= 0) listeners.splice(at, 1);
      };
    },
  };
}

/** The title bar's note: only while an update is ready. */
export function updateKeyText(state: UpdateState): string | undefined {
  return state.kind === "ready" ? "Restart to update" : undefined;
}

export function updateReadyText(state: UpdateState): string | undefined {
  return state.kind === "ready"
    ? `Version ${state.version ?? ""} is ready. ${productName} restarts to install it.`
    : undefined;
}
