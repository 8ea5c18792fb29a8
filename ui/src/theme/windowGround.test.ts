// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AppLocalFile } from "../shell/appLocal";
import { nightPalette, paperPalette } from "./palettes";
import { setThemeChoice, startTheme } from "./theme";
import { defaultThemeSettings } from "./themes";
import { keepWindowGround } from "./windowGround";

/** An app-local file in memory that records each write; `failWrites` refuses them. */
function memoryFile(text: string | null) {
  const writes: string[] = [];
  let failWrites = false;
  const file: AppLocalFile = {
    read: () => Promise.resolve(text),
    write: (next) => {
      if (failWrites) return Promise.reject(new Error("disk full"));
      writes.push(next);
      text = next;
      return Promise.resolve();
    },
  };
  return {
    file,
    writes,
    refuseWrites(refused: boolean) {
      failWrites = refused;
    },
  };
}

const record = (ground: string) => JSON.stringify({ ground });
/** Lets the chain of reads and writes run to its end. */
const settled = () => new Promise((done) => setTimeout(done, 0));

let stop: (() => void) | undefined;
afterEach(() => {
  stop?.();
  stop = undefined;
});

describe("the window's ground record", () => {
  it("follows the active theme's ground, writing only what differs", async () => {
    await startTheme();
    await setThemeChoice({ ...defaultThemeSettings, mode: "light" });
    const { file, writes } = memoryFile(record(paperPalette.ground));
    stop = keepWindowGround(file);
    await settled();
    expect(writes).toEqual([]); // the record already holds the light ground

    await setThemeChoice({ ...defaultThemeSettings, mode: "dark" });
    await setThemeChoice({ ...defaultThemeSettings, mode: "light" });
    await setThemeChoice({ ...defaultThemeSettings, mode: "dark" });
    await settled();
    // In order, so the last theme's ground is the one that stays.
    expect(writes).toEqual([
      record(nightPalette.ground),
      record(paperPalette.ground),
      record(nightPalette.ground),
    ]);
  });

  it.each([
    ["no record", null],
    ["a record that is not JSON", "{"],
    ["a record of another ground", record("#000000")],
  ])("writes the active ground over %s", async (_name, text) => {
    await setThemeChoice({ ...defaultThemeSettings, mode: "dark" });
    const { file, writes } = memoryFile(text);
    stop = keepWindowGround(file);
    await settled();
    expect(writes).toEqual([record(nightPalette.ground)]);
  });

  it("goes on writing after a write that failed", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await setThemeChoice({ ...defaultThemeSettings, mode: "light" });
    const memory = memoryFile(null);
    memory.refuseWrites(true);
    stop = keepWindowGround(memory.file);
    await settled();
    expect(warn).toHaveBeenCalled();
    memory.refuseWrites(false);
    await setThemeChoice({ ...defaultThemeSettings, mode: "dark" });
    await settled();
    expect(memory.writes).toEqual([record(nightPalette.ground)]);
    warn.mockRestore();
  });
});
