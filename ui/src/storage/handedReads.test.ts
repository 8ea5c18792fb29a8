import { describe, expect, it, vi } from "vitest";
import type { DataFolderShell } from "./dataFolderShell";
import { HandedReads, parseHandedOver, withHandedReads, type HandedRead } from "./handedReads";

const missing = "No such file or directory (os error 2)";

/** A shell whose reads answer what the host's disk holds now, and that records every call. */
function diskShell() {
  const calls: string[] = [];
  const note =
    <T>(name: string, answer: T) =>
    async (...args: unknown[]): Promise<T> => {
      calls.push(`${name} ${args.filter((a) => typeof a === "string").join(" ")}`);
      return answer;
    };
  const shell: DataFolderShell = {
    readTextFile: note("readTextFile", "on disk"),
    readDir: note("readDir", [{ name: "On disk" }]),
    readFolderTexts: note("readFolderTexts", [{ name: "disk.json", text: "{}" }]),
    readTextFiles: note("readTextFiles", []),
    readFile: note("readFile", new Uint8Array()),
    exists: note("exists", true),
    writeDataText: note("writeDataText", undefined),
    appendDataText: note("appendDataText", undefined),
    writeDataBytes: note("writeDataBytes", undefined),
    writeDataPiece: note("writeDataPiece", undefined),
    removeDataPath: note("removeDataPath", undefined),
    removeDataFile: note("removeDataFile", undefined),
    moveDataPath: note("moveDataPath", undefined),
    readTextHead: note("readTextHead", { text: "on disk", whole: true }),
    assetUrl: (path) => `asset:${path}`,
  };
  return { shell, calls };
}

const ahead: HandedRead[] = [
  { command: "fs.read_text_file", path: "/d/pellory.json", suffix: "", outcome: { value: "{}" } },
  {
    command: "fs.read_dir",
    path: "/d/canvases",
    suffix: "",
    outcome: { value: [{ name: "Home", isDirectory: true, isFile: false, isSymlink: false }] },
  },
  {
    command: "fs.read_folder_texts",
    path: "/d/canvases/Home/.pellory/cards",
    suffix: ".json",
    outcome: { value: [{ name: "a.json", text: "ahead" }] },
  },
  {
    command: "fs.read_text_file",
    path: "/d/canvases/Home/.pellory/ink.json",
    suffix: "",
    outcome: { error: missing },
  },
];

function primedShell(reads: HandedRead[] = ahead) {
  const disk = diskShell();
  const handed = new HandedReads();
  handed.prime(reads);
  return { ...disk, shell: withHandedReads(disk.shell, handed), handed };
}

describe("reads handed over by the host", () => {
  it("answer each first call as the host would have, once, then leave it to the host", async () => {
    const { shell, calls } = primedShell();
    await expect(shell.readTextFile("/d/pellory.json")).resolves.toBe("{}");
    await expect(shell.readDir("/d/canvases")).resolves.toEqual([{ name: "Home" }]);
    await expect(
      shell.readFolderTexts!("/d/canvases/Home/.pellory/cards", ".json"),
    ).resolves.toEqual([{ name: "a.json", text: "ahead" }]);
    await expect(shell.readTextFile("/d/canvases/Home/.pellory/ink.json")).rejects.toThrow(missing);
    expect(calls).toEqual([]);

    await expect(shell.readTextFile("/d/pellory.json")).resolves.toBe("on disk");
    await expect(shell.readDir("/d/canvases")).resolves.toEqual([{ name: "On disk" }]);
    await expect(shell.readTextFile("/d/canvases/Home/.pellory/ink.json")).resolves.toBe("on disk");
    expect(calls).toEqual([
      "readTextFile /d/pellory.json",
      "readDir /d/canvases",
      "readTextFile /d/canvases/Home/.pellory/ink.json",
    ]);
  });

  it.each([
    { name: "another suffix", read: (s: DataFolderShell) => s.readFolderTexts!(cards, ".txt") },
    { name: "another command", read: (s: DataFolderShell) => s.readDir(cards) },
    { name: "another path", read: (s: DataFolderShell) => s.readTextFile("/d/other.json") },
    { name: "another spelling", read: (s: DataFolderShell) => s.readTextFile("/d//pellory.json") },
  ])("leave a call with $name to the host", async ({ read }) => {
    const { shell, calls } = primedShell();
    await read(shell);
    expect(calls).toHaveLength(1);
  });

  it("serve the start of a text read ahead whole, cut as the host cuts it, once", async () => {
    const { shell, calls } = primedShell([
      ...ahead,
      { command: "fs.read_text_file", path: "/d/long.json", suffix: "", outcome: { value: "é€x" } },
    ]);
    await expect(shell.readTextHead!("/d/pellory.json", 10)).resolves.toEqual({
      text: "{}",
      whole: true,
    });
    // Five bytes hold "é" and "€" but not a part of the next character.
    await expect(shell.readTextHead!("/d/long.json", 5)).resolves.toEqual({
      text: "é€",
      whole: false,
    });
    await expect(shell.readTextHead!("/d/canvases/Home/.pellory/ink.json", 10)).rejects.toThrow(
      missing,
    );
    expect(calls).toEqual([]);
    await shell.readTextHead!("/d/pellory.json", 10);
    expect(calls).toEqual(["readTextHead /d/pellory.json"]);
  });

  it("go to the host call by call when none were handed over", async () => {
    const { shell, calls } = primedShell([]);
    await expect(shell.readTextFile("/d/pellory.json")).resolves.toBe("on disk");
    expect(calls).toEqual(["readTextFile /d/pellory.json"]);
  });
});

const cards = "/d/canvases/Home/.pellory/cards";

// The listing of /d/canvases is a folder above every write below it.
describe("a write of the page drops the reads it makes stale", () => {
  const cases: { name: string; write: (s: DataFolderShell) => Promise<void>; kept: string[] }[] = [
    {
      name: "a card written in the folder",
      write: (s) => s.writeDataText(`${cards}/b.json`, "{}"),
      kept: ["manifest"],
    },
    {
      name: "the canvas removed",
      write: (s) => s.removeDataPath("/d/canvases/Home"),
      kept: ["manifest"],
    },
    {
      name: "the manifest appended to",
      write: (s) => s.appendDataText("/d/pellory.json", "x"),
      kept: ["listing", "cards"],
    },
    {
      name: "bytes written under the canvases folder",
      write: (s) =>
        s.writeDataBytes(new Uint8Array([1]), { path: encodeURIComponent("/d/canvases/x.png") }),
      kept: ["manifest", "cards"],
    },
    {
      name: "a piece of a file written in pieces under the canvases folder",
      write: (s) =>
        s.writeDataPiece!(new Uint8Array([1]), {
          path: encodeURIComponent("/d/canvases/x.mp4"),
          offset: "0",
          last: "0",
          write: "w",
        }),
      kept: ["manifest", "cards"],
    },
    {
      name: "a file removed in the folder",
      write: (s) => s.removeDataFile!(`${cards}/a.json`),
      kept: ["manifest"],
    },
    {
      name: "the manifest moved aside",
      write: (s) => s.moveDataPath!("/d/pellory.json", "/d/kept/pellory.json"),
      kept: ["listing", "cards"],
    },
    {
      name: "something moved into the folder",
      write: (s) => s.moveDataPath!("/d/elsewhere.json", `${cards}/c.json`),
      kept: ["manifest"],
    },
    {
      name: "a folder beside the cards",
      write: (s) => s.writeDataText("/d/canvases/Home/.pellory/cards-old/x.json", "{}"),
      kept: ["manifest", "cards"],
    },
  ];

  /** Which of the three reads the host still gets no call for. */
  async function keptReads(shell: DataFolderShell, calls: string[]): Promise<string[]> {
    calls.length = 0;
    await shell.readTextFile("/d/pellory.json");
    await shell.readDir("/d/canvases");
    await shell.readFolderTexts!(cards, ".json");
    const asked = calls.join("\n");
    return [
      ["manifest", "readTextFile /d/pellory.json"],
      ["listing", "readDir /d/canvases"],
      ["cards", `readFolderTexts ${cards}`],
    ].flatMap(([name, call]) => (asked.includes(call) ? [] : [name]));
  }

  it.each(cases)("after the reads arrived: $name", async ({ write, kept }) => {
    const { shell, calls } = primedShell();
    await write(shell);
    expect(await keptReads(shell, calls)).toEqual(kept);
  });

  it.each(cases)("before the reads arrived: $name", async ({ write, kept }) => {
    const disk = diskShell();
    const handed = new HandedReads();
    const shell = withHandedReads(disk.shell, handed);
    await write(shell);
    handed.prime(ahead);
    expect(await keptReads(shell, disk.calls)).toEqual(kept);
  });

  it("a byte write whose header names no path drops them all, also those still to come", async () => {
    const disk = diskShell();
    const handed = new HandedReads();
    const shell = withHandedReads(disk.shell, handed);
    const writeBytes = vi.spyOn(disk.shell, "writeDataBytes");
    await shell.writeDataBytes(new Uint8Array([1]), { path: "%E0%A4%A" });
    expect(writeBytes).toHaveBeenCalledOnce();
    handed.prime(ahead);
    expect(await keptReads(shell, disk.calls)).toEqual([]);
  });
});

describe("the host's answer that hands the reads over", () => {
  it.each([
    { name: "nothing, as a shell without the command answers", value: null, parsed: undefined },
    { name: "no list of reads", value: { dataFolder: { answer: {} } }, parsed: undefined },
    {
      name: "a status and reads, those of another shape left out",
      value: {
        dataFolder: { answer: { path: "/d" } },
        reads: [
          { command: "fs.read_dir", path: "/d/canvases", suffix: "", answer: [] },
          { command: "fs.read_text_file", path: "/d/now.json", suffix: "", error: missing },
          { command: "fs.read_text_file", path: "/d/ink.json", suffix: "" },
          { command: "fs.read_text_file", path: 3, suffix: "", answer: "x" },
          "not a read",
        ],
      },
      parsed: {
        dataFolder: { value: { path: "/d" } },
        reads: [
          { command: "fs.read_dir", path: "/d/canvases", suffix: "", outcome: { value: [] } },
          {
            command: "fs.read_text_file",
            path: "/d/now.json",
            suffix: "",
            outcome: { error: missing },
          },
        ],
      },
    },
    {
      name: "a status that could not be had",
      value: { dataFolder: { error: "the record could not be read" }, reads: [] },
      parsed: { dataFolder: { error: "the record could not be read" }, reads: [] },
    },
    { name: "no status", value: { reads: [] }, parsed: { reads: [] } },
  ])("$name", ({ value, parsed }) => {
    expect(parseHandedOver(value)).toEqual(parsed);
  });
});
