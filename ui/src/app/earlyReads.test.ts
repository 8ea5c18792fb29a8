import { afterEach, describe, expect, it } from "vitest";
import { FakeShell, type RecordedCall } from "../shell/fake";
import { ReadsHandOver } from "./earlyReads";

const missing = "No such file or directory (os error 2)";

const canvasMeta = JSON.stringify({ id: "Home", title: "Home", createdAt: "2026-01-01T00:00:00Z" });

/** A shell over the data folder "/data" holding one canvas, Home, with no cards. */
function shellWithCanvas(status: Record<string, unknown> = {}): FakeShell {
  const files: Record<string, string> = {
    "/data/canvases/Home/.pellory/canvas.json": canvasMeta,
  };
  const folders: Record<string, string[]> = { "/data/canvases": ["Home"] };
  const path = (call: RecordedCall) => String(call.args.path);
  const fail = () => {
    throw new Error(missing);
  };
  return new FakeShell()
    .install()
    .answer("data_folder", {
      path: "/data",
      isDefault: true,
      problem: null,
      leftBehind: null,
      ...status,
    })
    .answer("fs.exists", (call: RecordedCall) => path(call) in files || path(call) in folders)
    .answer("fs.read_text_file", (call: RecordedCall) => files[path(call)] ?? fail())
    .answer("fs.read_text_head", (call: RecordedCall) => ({
      text: files[path(call)] ?? fail(),
      whole: true,
    }))
    .answer("fs.read_dir", (call: RecordedCall) =>
      (folders[path(call)] ?? fail()).map((name) => ({ name, isDirectory: true })),
    )
    .answer("fs.read_folder_texts", () => []);
}

let shell: FakeShell | undefined;
afterEach(() => {
  shell?.uninstall();
  shell = undefined;
});

/** The page's steps in the order they ran: the first module's start and the main page's take. */
type Step = { early: string } | "take";

describe("the hand-over of the main page's first reads", () => {
  const cases: { name: string; steps: Step[] }[] = [
    { name: "started early, then taken", steps: [{ early: "" }, "take"] },
    { name: "started early twice, then taken", steps: [{ early: "" }, { early: "" }, "take"] },
    { name: "taken before the first module ran", steps: ["take", { early: "" }] },
    { name: "taken with no first module (a test page)", steps: ["take"] },
    { name: "a sample address started early", steps: [{ early: "?sample=40" }, "take"] },
  ];

  it.each(cases)("$name: the folder is asked for and listed once", async ({ steps }) => {
    shell = shellWithCanvas();
    const handOver = new ReadsHandOver();
    let taken: ReturnType<ReadsHandOver["take"]> | undefined;
    for (const step of steps) {
      if (step === "take") taken = handOver.take();
      else handOver.startEarly(step.early);
    }
    const ahead = await taken?.ahead;
    const opened = await ahead?.opened;
    expect(opened?.canvases.map((canvas) => canvas.id)).toEqual(["Home"]);
    // The data phase asks the access again; the answer is the one already given.
    await expect(taken?.dataFolder?.getDataFolder()).resolves.toMatchObject({ path: "/data" });
    expect(shell.callsOf("data_folder")).toHaveLength(1);
    expect(shell.callsOf("fs.read_dir")).toHaveLength(1);
    // The first canvas's cards and groups are read ahead, each folder once.
    expect(shell.callsOf("fs.read_folder_texts")).toHaveLength(2);
  });

  it("hands the early reads over as they are, so the data phase waits on the same reads", () => {
    shell = shellWithCanvas();
    let begun = 0;
    const reads = { ahead: Promise.resolve(undefined) };
    const handOver = new ReadsHandOver(() => {
      begun += 1;
      return reads;
    });
    handOver.startEarly("");
    expect(handOver.take()).toBe(reads);
    expect(begun).toBe(1);
  });

  it.each([
    { window: "a popped-out card", address: "?card=Home%2Fk1" },
    { window: "the Focus pad", address: "?pad=focus" },
  ])("reads nothing early in $window's window", ({ address }) => {
    shell = shellWithCanvas();
    let begun = 0;
    new ReadsHandOver(() => {
      begun += 1;
      return { ahead: Promise.resolve(undefined) };
    }).startEarly(address);
    expect(begun).toBe(0);
  });

  it("reads what an earlier run kept aside beside the data folder's reads, once", async () => {
    shell = shellWithCanvas().answer("read_app_local_file", (call: RecordedCall) =>
      call.args.name === "unsaved.json" ? '{"folders":{}}' : null,
    );
    const handOver = new ReadsHandOver();
    handOver.startEarly("");
    const reads = handOver.take();
    await expect(reads.keptAside).resolves.toBe('{"folders":{}}');
    expect(shell.callsOf("read_app_local_file")).toHaveLength(1);
  });

  it("outside the shell reads nothing ahead: the data phase opens the browser store", async () => {
    const handOver = new ReadsHandOver();
    handOver.startEarly("?card=Home%2Fk1");
    const reads = handOver.take();
    expect(reads.dataFolder).toBeUndefined();
    await expect(reads.ahead).resolves.toBeUndefined();
  });
});

describe("the first reads of a folder with a problem", () => {
  it("leave a missing folder to the data phase, which gets the same answer without asking again", async () => {
    shell = shellWithCanvas({ problem: "missing" });
    const handOver = new ReadsHandOver();
    handOver.startEarly("");
    const reads = handOver.take();
    await expect(reads.ahead).resolves.toBeUndefined();
    await expect(reads.dataFolder?.getDataFolder()).resolves.toMatchObject({ problem: "missing" });
    expect(shell.callsOf("data_folder")).toHaveLength(1);
    expect(shell.callsOf("fs.read_dir")).toEqual([]);
  });

  it("keep a refused answer for the data phase to report, not as an unhandled failure", async () => {
    shell = shellWithCanvas().refuse("data_folder", "the host could not read its record");
    const handOver = new ReadsHandOver();
    handOver.startEarly("");
    const reads = handOver.take();
    await expect(reads.ahead).rejects.toThrow("the host could not read its record");
    await expect(reads.dataFolder?.getDataFolder()).rejects.toThrow(
      "the host could not read its record",
    );
    expect(shell.callsOf("data_folder")).toHaveLength(1);
  });
});

const folderStatus = { path: "/data", isDefault: true, problem: null, leftBehind: null };

/** The host's reads of the folder "/data" as it hands them over, each as its call's answer. */
const readsOfHome = [
  {
    command: "fs.read_text_file",
    path: "/data/pellory.json",
    suffix: "",
    answer: JSON.stringify({ formatVersion: 2, createdAt: "2026-01-01T00:00:00Z" }),
  },
  { command: "fs.read_dir", path: "/data/canvases", suffix: "", answer: [{ name: "Home" }] },
  {
    command: "fs.read_text_file",
    path: "/data/canvases/Home/.pellory/canvas.json",
    suffix: "",
    answer: canvasMeta,
  },
  ...["cards", "groups"].map((folder) => ({
    command: "fs.read_folder_texts",
    path: `/data/canvases/Home/.pellory/${folder}`,
    suffix: ".json",
    answer: [],
  })),
];

/**
 * Every call to the host but the one that took the reads, and the read of what an earlier run
 * kept aside, which goes beside them.
 */
function callsBesidesTheTake(fake: FakeShell): string[] {
  const beside = ["fs.take_reads_ahead", "read_app_local_file"];
  return fake.calls.map((c) => c.command).filter((c) => !beside.includes(c));
}

describe("the first reads handed over by the host in one answer", () => {
  it("open the store and list its canvases without a further call", async () => {
    shell = shellWithCanvas().answer("fs.take_reads_ahead", {
      dataFolder: { answer: folderStatus },
      reads: readsOfHome,
    });
    const reads = new ReadsHandOver().take();
    const opened = await (await reads.ahead)?.opened;
    expect(opened?.canvases.map((canvas) => canvas.id)).toEqual(["Home"]);
    await expect(reads.dataFolder?.getDataFolder()).resolves.toEqual(folderStatus);
    expect(callsBesidesTheTake(shell)).toEqual([]);
    expect(shell.callsOf("fs.take_reads_ahead")).toHaveLength(1);
  });

  it("leave what the host did not read ahead to calls, and serve a read only once", async () => {
    shell = shellWithCanvas().answer("fs.take_reads_ahead", {
      dataFolder: { answer: folderStatus },
      reads: readsOfHome.filter((read) => read.command !== "fs.read_dir"),
    });
    const ahead = await new ReadsHandOver().take().ahead;
    await ahead?.opened;
    expect(callsBesidesTheTake(shell)).toEqual(["fs.read_dir"]);
    // The manifest was served once; the store reads it again from the host.
    await ahead?.fs.readText("pellory.json");
    expect(shell.callsOf("fs.read_text_file")).toHaveLength(1);
  });

  it("leave what the first canvas's opening did not take to the host once it has opened", async () => {
    const otherCards = "/data/canvases/Other/.pellory/cards";
    shell = shellWithCanvas().answer("fs.take_reads_ahead", {
      dataFolder: { answer: folderStatus },
      reads: [
        ...readsOfHome,
        { command: "fs.read_folder_texts", path: otherCards, suffix: ".json", answer: [] },
      ],
    });
    const ahead = await new ReadsHandOver().take().ahead;
    await ahead?.opened;
    expect(callsBesidesTheTake(shell)).toEqual([]);
    ahead?.endFirstReads();
    await ahead?.fs
      .readFolderTexts?.("canvases/Other/.pellory/cards", ".json")
      .catch(() => undefined);
    expect(callsBesidesTheTake(shell)).toEqual(["fs.read_folder_texts"]);
  });

  it("show a folder with a problem to the data phase as the status call would", async () => {
    shell = shellWithCanvas().answer("fs.take_reads_ahead", {
      dataFolder: { answer: { ...folderStatus, problem: "missing" } },
      reads: [],
    });
    const reads = new ReadsHandOver().take();
    await expect(reads.ahead).resolves.toBeUndefined();
    await expect(reads.dataFolder?.getDataFolder()).resolves.toMatchObject({ problem: "missing" });
    expect(callsBesidesTheTake(shell)).toEqual([]);
  });

  it("keep a status the host could not give for the data phase to report", async () => {
    shell = shellWithCanvas().answer("fs.take_reads_ahead", {
      dataFolder: { error: "the host could not read its record" },
      reads: [],
    });
    const reads = new ReadsHandOver().take();
    await expect(reads.ahead).rejects.toThrow("the host could not read its record");
    await expect(reads.dataFolder?.getDataFolder()).rejects.toThrow(
      "the host could not read its record",
    );
    expect(callsBesidesTheTake(shell)).toEqual([]);
  });

  it.each([
    {
      name: "refuses the call",
      script: (fake: FakeShell) => fake.refuse("fs.take_reads_ahead", "no"),
    },
    {
      name: "sends no status",
      script: (fake: FakeShell) => fake.answer("fs.take_reads_ahead", { reads: [] }),
    },
  ])("ask for the status on its own where the host $name", async ({ script }) => {
    shell = script(shellWithCanvas());
    const opened = await (await new ReadsHandOver().take().ahead)?.opened;
    expect(opened?.canvases.map((canvas) => canvas.id)).toEqual(["Home"]);
    expect(shell.callsOf("data_folder")).toHaveLength(1);
  });
});
