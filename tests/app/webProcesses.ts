// WebKit's web processes below the application, read from /proc: tests kill one as the system's
// out-of-memory killer or a crash would end it.
import { readdir, readFile } from "node:fs/promises";
import { waitFor } from "./harness";

/**
 * A web process has this many threads only once it runs its own code: it has told the
 * application its process id by then. One killed before that takes the application down in
 * WebKit's own launcher, whatever the application does.
 */
export const startedThreads = 5;

/**
 * The processes below the process `root`, each with its name. A process counts from its fork,
 * before it runs its own program under its own name; one ended and waiting to be reaped does not.
 */
export async function descendants(root: number): Promise<Map<number, string>> {
  const parents = new Map<number, { parent: number; name: string }>();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    const close = stat.lastIndexOf(")");
    if (close < 0) continue;
    const [state, parent] = stat.slice(close + 2).split(" ");
    if (state === "Z") continue;
    parents.set(Number(entry), {
      name: stat.slice(stat.indexOf("(") + 1, close),
      parent: Number(parent),
    });
  }
  const below = (pid: number): boolean => {
    for (let at = parents.get(pid); at; at = parents.get(at.parent)) {
      if (at.parent === root) return true;
    }
    return false;
  };
  return new Map([...parents].filter(([pid]) => below(pid)).map(([pid, { name }]) => [pid, name]));
}

/** The WebKit web processes below `root`, each with its number of threads. */
export async function webProcesses(root: number): Promise<Map<number, number>> {
  const found = new Map<number, number>();
  for (const [pid, name] of await descendants(root)) {
    if (!name.startsWith("WebKitWebProces")) continue;
    const threads = (await readdir(`/proc/${pid}/task`).catch(() => [])).length;
    found.set(pid, threads);
  }
  return found;
}

/** Waits for a started web process below `root` that is not one of `known`, and answers it. */
export function newWebProcess(root: number, known: ReadonlySet<number>, what: string) {
  return waitFor(`the web process of ${what}`, async () => {
    for (const [process, threads] of await webProcesses(root)) {
      if (!known.has(process) && threads >= startedThreads) return process;
    }
    return undefined;
  });
}
