import { execFile, spawn } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { benches, closingLines, notBenches, programsOf, runBenches } from "./run-all.mjs";

const root = path.resolve(import.meta.dirname, "..");

/** Whether the process runs: one that has ended but is not yet reaped has not. */
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

describe("the list of benches", () => {
  it("names every file of bench/ as a bench or as what it is, and only files that exist", () => {
    const listed = new Set(
      benches.flatMap((bench) => [bench.script, bench.vitest].filter((file) => file !== undefined)),
    );
    const unlisted = readdirSync(path.join(root, "bench")).filter(
      (name) => !listed.has(`bench/${name}`) && !(name in notBenches),
    );
    expect(unlisted).toEqual([]);
    const missing = [...listed, ...Object.keys(notBenches).map((name) => `bench/${name}`)].filter(
      (file) => !existsSync(path.join(root, file)),
    );
    expect(missing).toEqual([]);
  });

  it("names only programs the host's build makes", () => {
    const cmake = readFileSync(path.join(root, "CMakeLists.txt"), "utf8");
    const programs = new Set(benches.flatMap(programsOf));
    expect(programs.size).toBeGreaterThan(0);
    for (const program of programs) expect(cmake).toContain(`add_executable(${program} `);
  });

  it("gives each bench a name of its own", () => {
    const names = benches.map((bench) => bench.name);
    expect(new Set(names).size).toBe(names.length);
  });
});

describe("running the benches", () => {
  let folder;
  beforeEach(async () => {
    folder = await mkdtemp(path.join(tmpdir(), "pellory-run-all-"));
  });
  afterEach(() => rm(folder, { recursive: true, force: true }));

  /** A bench entry whose script is `body`. */
  async function scriptBench(name, body) {
    const script = path.join(folder, `${name}.mjs`);
    await writeFile(script, body);
    return { name, script };
  }

  const run = (list, options = {}) =>
    runBenches(list, {
      quick: true,
      build: folder,
      timeLimitMs: 60_000,
      makeProgram: async () => undefined,
      log: () => undefined,
      ...options,
    });

  it("keeps going past a failing bench and counts it in the closing line", async () => {
    const argsFile = path.join(folder, "args.json");
    const list = [
      await scriptBench("fails", "process.exit(3);"),
      await scriptBench("throws", "throw new Error('broken');"),
      await scriptBench(
        "passes",
        `import { writeFileSync } from "node:fs";
        writeFileSync(${JSON.stringify(argsFile)}, JSON.stringify(process.argv.slice(2)));`,
      ),
    ];
    const results = await run(list);
    expect(results.map(({ name, ok, reason }) => ({ name, ok, reason }))).toEqual([
      { name: "fails", ok: false, reason: "exited with 3" },
      { name: "throws", ok: false, reason: "exited with 1" },
      { name: "passes", ok: true, reason: undefined },
    ]);
    expect(JSON.parse(await readFile(argsFile, "utf8"))).toEqual(["--quick"]);
    expect(closingLines(results).at(-1)).toBe("3 benches ran, 2 failed");
  });

  it("ends a bench that runs past its time, with every process it started", async () => {
    const pidFile = path.join(folder, "helper.pid");
    const hangs = await scriptBench(
      "hangs",
      // A helper of its own that would outlive it, as an X server or the application might.
      `import { spawn } from "node:child_process";
      import { writeFileSync } from "node:fs";
      const helper = spawn(process.execPath, ["-e", "setInterval(() => {}, 1000)"], { stdio: "ignore" });
      writeFileSync(${JSON.stringify(pidFile)}, String(helper.pid));
      setInterval(() => {}, 1000);`,
    );
    const after = await scriptBench("after", "");
    // The limit leaves the bench time to start its helper on a busy machine.
    const results = await run([hangs, after], { timeLimitMs: 8_000 });
    expect(results.map((result) => result.ok)).toEqual([false, true]);
    expect(results[0].reason).toBe("ran past its 8 s");
    const helper = Number(await readFile(pidFile, "utf8"));
    await expect.poll(() => running(helper)).toBe(false);
  });

  it("runs benches side by side when asked, each one's output logged whole and in order", async () => {
    // Each of the two waits for the other to have started: they pass only when run at once.
    const meeting = (mine, theirs) =>
      `import { existsSync, writeFileSync } from "node:fs";
      writeFileSync(${JSON.stringify(folder)} + "/${mine}", "");
      console.log("${mine} started");
      const waiting = setInterval(() => {
        if (!existsSync(${JSON.stringify(folder)} + "/${theirs}")) return;
        clearInterval(waiting);
        console.log("${mine} met ${theirs}");
      }, 20);`;
    const list = [
      await scriptBench("first", meeting("first", "second")),
      await scriptBench("second", meeting("second", "first")),
      await scriptBench("third", "process.exit(4);"),
    ];
    const lines = [];
    const results = await run(list, { parallel: 2, log: (line) => lines.push(line) });
    expect(results.map(({ name, ok }) => ({ name, ok }))).toEqual([
      { name: "first", ok: true },
      { name: "second", ok: true },
      { name: "third", ok: false },
    ]);
    const blockOf = (name) => {
      const start = lines.findIndex((line) => line.startsWith(`\n━━ ${name}:`));
      return lines.slice(start, start + 3);
    };
    expect(blockOf("first")[1]).toBe("first started\nfirst met second");
    expect(blockOf("first")[2]).toBe("━━ first: done");
    expect(blockOf("second")[1]).toBe("second started\nsecond met first");
  });

  it("ends every bench running at once when the runner is interrupted", async () => {
    const hanging = (name) =>
      scriptBench(
        name,
        `import { writeFileSync } from "node:fs";
        writeFileSync(${JSON.stringify(folder)} + "/${name}.pid", String(process.pid));
        setInterval(() => {}, 1000);`,
      );
    const list = [await hanging("first"), await hanging("second")];
    const runner = path.join(folder, "runner.mjs");
    await writeFile(
      runner,
      `import { runBenches } from ${JSON.stringify(path.join(root, "bench/run-all.mjs"))};
      await runBenches(${JSON.stringify(list)}, {
        quick: true, build: ${JSON.stringify(folder)}, timeLimitMs: 60_000, parallel: 2,
        makeProgram: async () => undefined, log: () => undefined,
      });`,
    );
    const child = spawn(process.execPath, [runner], { stdio: "ignore" });
    const pidOf = async (name) => {
      await expect
        .poll(() => existsSync(path.join(folder, `${name}.pid`)), { timeout: 20_000 })
        .toBe(true);
      return Number(await readFile(path.join(folder, `${name}.pid`), "utf8"));
    };
    const pids = [await pidOf("first"), await pidOf("second")];
    child.kill("SIGINT");
    for (const pid of pids) await expect.poll(() => running(pid), { timeout: 20_000 }).toBe(false);
  }, 60_000);

  it("fails a bench whose program does not build, building each program once", async () => {
    const built = [];
    const makeProgram = async (program) => {
      built.push(program);
      return program === "broken_program" ? "exited with 2" : undefined;
    };
    const list = [
      { ...(await scriptBench("needs broken", "")), needs: ["broken_program"] },
      { ...(await scriptBench("needs broken too", "")), needs: ["broken_program"] },
      { ...(await scriptBench("needs working", "")), needs: ["working_program"] },
    ];
    const results = await run(list, { makeProgram });
    expect(results.map(({ ok, reason }) => ({ ok, reason }))).toEqual([
      { ok: false, reason: "its program broken_program did not build" },
      { ok: false, reason: "its program broken_program did not build" },
      { ok: true, reason: undefined },
    ]);
    expect(built).toEqual(["broken_program", "working_program"]);
  });

  it("counts each bench of the report in make test's closing line", async () => {
    const report = path.join(folder, "benches-quick.json");
    const cases = [
      {
        benches: [
          { name: "search", ok: true },
          { name: "storage", ok: true },
        ],
        lines: ["2 passed, 0 failed"],
        code: 0,
      },
      // What failed is named above the closing line.
      {
        benches: [
          { name: "search", ok: true },
          { name: "storage", ok: false },
        ],
        lines: ["Failed:", "  bench storage", "1 passed, 1 failed"],
        code: 1,
      },
      // A run that ran no bench has not shown that any works.
      { benches: [], lines: ["0 passed, 1 failed"], code: 1 },
    ];
    for (const { benches: results, lines, code } of cases) {
      await writeFile(report, JSON.stringify({ quick: true, benches: results }));
      const summary = await promisify(execFile)(
        process.execPath,
        [path.join(root, "tests/summary.mjs"), report],
        { cwd: root },
      ).catch((error) => error);
      expect(summary.stdout.trim().split("\n")).toEqual(lines);
      expect(summary.code ?? 0).toBe(code);
    }
  });

  it("says under each failed test of a Vitest report why it failed, its stack left out", async () => {
    const report = path.join(folder, "vitest-app.json");
    await writeFile(
      report,
      JSON.stringify({
        numPassedTests: 2,
        numFailedTests: 1,
        testResults: [
          {
            name: path.join(root, "tests/app/a.test.ts"),
            status: "failed",
            assertionResults: [
              { status: "passed", fullName: "a keeps" },
              {
                status: "failed",
                fullName: "a drops",
                failureMessages: [
                  "AssertionError: expected 406 to be less than 400\n    at a.ts:3:1",
                ],
              },
            ],
          },
          // Its test passed; a hook after it did not.
          {
            name: path.join(root, "tests/app/b.test.ts"),
            status: "failed",
            message: "Hook timed out in 120000ms.",
            assertionResults: [{ status: "passed", fullName: "b keeps" }],
          },
          {
            name: path.join(root, "tests/app/c.test.ts"),
            status: "failed",
            message: "Cannot find module './gone'",
            assertionResults: [],
          },
        ],
      }),
    );
    const summary = await promisify(execFile)(
      process.execPath,
      [path.join(root, "tests/summary.mjs"), report],
      { cwd: root },
    ).catch((error) => error);
    expect(summary.stdout.trim().split("\n")).toEqual([
      "Failed:",
      "  tests/app/a.test.ts > a drops",
      "      AssertionError: expected 406 to be less than 400",
      "  tests/app/b.test.ts (failed around its tests)",
      "      Hook timed out in 120000ms.",
      "  tests/app/c.test.ts (did not load)",
      "      Cannot find module './gone'",
      "2 passed, 3 failed",
    ]);
    expect(summary.code).toBe(1);
  });
});
