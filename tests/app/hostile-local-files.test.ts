// Files the application keeps beside its data (the saved folder location and the small
// app-local records) may have been replaced by a pipe, a device or a link to one: the window
// still becomes ready promptly, the host stays small, and the saved location's problem is shown.
import { execFileSync } from "node:child_process";
import { mkdir, readFile, symlink } from "node:fs/promises";
import path from "node:path";
import { afterEach, describe, expect, test } from "vitest";
import { makeProfile, removeProfile, RunningApp, waitFor, type Profile } from "./harness";

const appLocal = (profile: Profile) => path.join(profile.env.XDG_DATA_HOME!, "app.pellory.desktop");

/** How soon the window must be usable, and how much the host may hold, whatever the files are. */
const readyWithinMs = 10_000;
const hostMemoryLimitBytes = 300 * 1024 * 1024;

type Hostile = "pipe" | "endless device";

async function plant(file: string, kind: Hostile): Promise<void> {
  await mkdir(path.dirname(file), { recursive: true });
  if (kind === "pipe") execFileSync("mkfifo", [file]);
  else await symlink("/dev/zero", file);
}

async function residentBytes(pid: number): Promise<number> {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  const kb = /VmRSS:\s+(\d+) kB/.exec(status)?.[1];
  return Number(kb) * 1024;
}

const savedLocationProblem = "Pellory can't read the saved folder location";

let profile: Profile | undefined;
let app: RunningApp | undefined;

afterEach(async () => {
  await app?.stop();
  app = undefined;
  if (profile) await removeProfile(profile);
  profile = undefined;
});

describe("hostile files beside the data", () => {
  const cases: { file: string; kind: Hostile }[] = [
    { file: "data-folder.json", kind: "pipe" },
    { file: "data-folder.json", kind: "endless device" },
    { file: "pop-outs.json", kind: "pipe" },
    { file: "pop-outs.json", kind: "endless device" },
    { file: "focus-pad.json", kind: "pipe" },
    { file: "usage.json", kind: "pipe" },
    { file: "agent-activity.json", kind: "endless device" },
    { file: "unsaved.json", kind: "pipe" },
  ];

  test.each(cases)("$kind as $file", async ({ file, kind }) => {
    profile = await makeProfile();
    await plant(path.join(appLocal(profile), file), kind);
    app = await RunningApp.start(profile);
    const running = app;
    if (file === "data-folder.json") {
      await waitFor(
        "the saved location's problem",
        async () => {
          const title = await running.evalIn<string | null>(
            "main",
            `const dialog = document.querySelector(".data-folder");
            return dialog && !dialog.hidden
              ? dialog.querySelector(".data-folder-title").textContent : null;`,
          );
          return title === savedLocationProblem ? true : undefined;
        },
        readyWithinMs,
      );
    } else {
      await waitFor(
        "the canvas",
        async () => {
          const ready = await running.evalIn<string | null>(
            "main",
            `return document.documentElement.dataset.ready === "1"
              ? document.querySelector(".switcher-name")?.textContent ?? null : null`,
          );
          return ready ?? undefined;
        },
        readyWithinMs,
      );
    }
    expect(await residentBytes(app.child.pid!)).toBeLessThan(hostMemoryLimitBytes);
  });
});
