import { describe, expect, it } from "vitest";
import type { Card } from "../model/card";
import { makeCard } from "../model/testCards";
import { openOutside, revealOutside } from "./openOutside";
import type { OutsideOpeners } from "./openOutside";

function openers(
  path: string | undefined,
  fail?: string,
): OutsideOpeners & { calls: string[][]; reports: string[] } {
  const calls: string[][] = [];
  const reports: string[] = [];
  const act = (name: string) => async (target: string) => {
    calls.push([name, target]);
    if (fail !== undefined) throw new Error(fail);
  };
  return {
    calls,
    reports,
    filePathOf: async () => path,
    openUrl: act("url"),
    openFile: act("file"),
    revealFile: act("reveal"),
    report: (message) => reports.push(message),
  };
}

const link = (url: string, type = "video") =>
  makeCard({
    type: "video",
    source: { kind: "link", url, type, domain: "example.com" },
  } as Partial<Card>);

const file = makeCard({
  title: "Quarterly report",
  type: "document",
  source: { kind: "file", type: "document", originalName: "a.docx", assetPath: "Files/a.docx" },
} as Partial<Card>);

const pdf = makeCard({
  type: "document",
  source: { kind: "file", type: "pdf", originalName: "a.pdf", assetPath: "Files/a.pdf" },
} as Partial<Card>);

describe("opening cards outside the app", () => {
  it.each<[string, Card, string | undefined, string[][], string[]]>([
    [
      "a web link goes to the browser",
      link("https://example.com/v"),
      undefined,
      [["url", "https://example.com/v"]],
      [],
    ],
    [
      "any other scheme is refused, naming the card and its address",
      link("file:///etc/passwd"),
      undefined,
      [],
      [
        "Pellory opens only web addresses in the browser, and the address of “A card” is not one: file:///etc/passwd",
      ],
    ],
    ["a catalogue page has no address", link("https://example.com/f", "film"), undefined, [], []],
    [
      "a file card opens its file",
      file,
      "/data/Files/a.docx",
      [["file", "/data/Files/a.docx"]],
      [],
    ],
    [
      "a file card without its file says which file it misses",
      file,
      undefined,
      [],
      ["Pellory can't find the file of “Quarterly report” in its canvas's folder (Files/a.docx)."],
    ],
    ["a card the reader opens is left to it", pdf, "/data/Files/a.pdf", [], []],
    ["a task opens nothing", makeCard(), undefined, [], []],
  ])("%s", async (_, card, path, calls, reports) => {
    const o = openers(path);
    await openOutside(card, o);
    expect(o.calls).toEqual(calls);
    expect(o.reports).toEqual(reports);
  });

  it("reveals a file card's file, and reports a failing opener with its reason", async () => {
    const shown = openers("/data/Files/a.pdf");
    await revealOutside(pdf, shown);
    expect(shown.calls).toEqual([["reveal", "/data/Files/a.pdf"]]);
    const failing = openers("/data/Files/a.docx", "no application for this file");
    await openOutside(file, failing);
    await openOutside(link("https://example.com/v"), failing);
    expect(failing.reports).toEqual([
      "Pellory couldn't open the file of “Quarterly report” in its default app: no application for this file. The file is /data/Files/a.docx",
      "Pellory couldn't open https://example.com/v in the browser: no application for this file",
    ]);
  });
});
