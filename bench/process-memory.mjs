// The memory of a process and every process below it (WebKit's web and network processes are
// children of the application), read from /proc: resident size, and proportional size, which
// shares each shared page among the processes that map it, so the sum of all is honest.
import { readdir, readFile } from "node:fs/promises";

async function parentOf(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => "");
  // The command name is in parentheses and may hold spaces; the parent follows the state.
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return Number(fields[1]);
}

async function kilobytes(file, field) {
  const text = await readFile(file, "utf8").catch(() => "");
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(text);
  return match ? Number(match[1]) : 0;
}

/** The process `root` and its descendants, each with its name, resident and proportional MB. */
export async function processTreeMemory(root) {
  const pids = (await readdir("/proc")).filter((name) => /^\d+$/.test(name)).map(Number);
  const parents = new Map(await Promise.all(pids.map(async (pid) => [pid, await parentOf(pid)])));
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (!tree.has(pid) && tree.has(parent)) {
        tree.add(pid);
        grew = true;
      }
    }
  }
  return Promise.all(
    [...tree].map(async (pid) => ({
      pid,
      name: (await readFile(`/proc/${pid}/comm`, "utf8").catch(() => "?")).trim(),
      rssMb: (await kilobytes(`/proc/${pid}/status`, "VmRSS")) / 1024,
      pssMb: (await kilobytes(`/proc/${pid}/smaps_rollup`, "Pss")) / 1024,
    })),
  );
}
