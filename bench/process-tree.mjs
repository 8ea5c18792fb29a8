// What the benchmarks read of a process and every process below it (WebKit's web and network
// processes are children of the application) from /proc: memory, and CPU time.
import { execFileSync } from "node:child_process";
import { readdir, readFile } from "node:fs/promises";

/** Clock ticks a second, the unit of the CPU times in /proc/<pid>/stat. */
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));

/** The fields of /proc/<pid>/stat after the command name (which is in parentheses and may hold spaces). */
async function statFields(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => "");
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
}

async function kilobytes(file, field) {
  const text = await readFile(file, "utf8").catch(() => "");
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(text);
  return match ? Number(match[1]) : 0;
}

/** The process `root` and its descendants, each with its name. */
async function processTree(root) {
  const pids = (await readdir("/proc")).filter((name) => /^\d+$/.test(name)).map(Number);
  const parents = new Map(
    await Promise.all(pids.map(async (pid) => [pid, Number((await statFields(pid))[1])])),
  );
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
    })),
  );
}

/**
 * The tree's memory: each process's resident size, and its proportional size, which shares each
 * shared page among the processes that map it, so the sum of all is honest.
 */
export async function processTreeMemory(root) {
  return Promise.all(
    (await processTree(root)).map(async ({ pid, name }) => ({
      pid,
      name,
      rssMb: (await kilobytes(`/proc/${pid}/status`, "VmRSS")) / 1024,
      pssMb: (await kilobytes(`/proc/${pid}/smaps_rollup`, "Pss")) / 1024,
    })),
  );
}

/** The CPU time (user and system, ms) each process of the tree has used so far. */
export async function processTreeCpu(root) {
  return Promise.all(
    (await processTree(root)).map(async ({ pid, name }) => {
      const fields = await statFields(pid);
      const ticks = Number(fields[11]) + Number(fields[12]);
      return { pid, name, cpuMs: Number.isFinite(ticks) ? (ticks * 1000) / ticksPerSecond : 0 };
    }),
  );
}

/**
 * The context switches (voluntary and not) each thread of each process of the tree has made so
 * far, by thread id: the kernel keeps them per thread, and a thread that has ended took its
 * count with it.
 */
export async function processTreeSwitches(root) {
  const threadSwitches = async (pid, tid) => {
    const status = await readFile(`/proc/${pid}/task/${tid}/status`, "utf8").catch(() => "");
    const count = (field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(status)?.[1] ?? 0);
    return [tid, count("voluntary_ctxt_switches") + count("nonvoluntary_ctxt_switches")];
  };
  return Promise.all(
    (await processTree(root)).map(async ({ pid, name }) => {
      const tids = await readdir(`/proc/${pid}/task`).catch(() => []);
      return {
        pid,
        name,
        threads: new Map(await Promise.all(tids.map((tid) => threadSwitches(pid, tid)))),
      };
    }),
  );
}
