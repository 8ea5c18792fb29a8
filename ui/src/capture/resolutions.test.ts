import { describe, expect, it, vi } from "vitest";
import { outsideDataFolderWords } from "../shell";
import { cardFailureText, failureText, imageExtension, makeResolution } from "./resolutions";

describe("resolution helpers", () => {
  it("keeps only the facts that hold something", () => {
    const basis = { measure: "words" as const, count: 10 };
    expect(
      makeResolution({
        basis,
        title: "",
        author: "A",
        year: 0,
        units: [],
        ids: {},
        waveform: [],
        coverUrl: undefined,
      }),
    ).toEqual({ basis, author: "A" });
  });

  it("names an image's extension from its type, then its address, else jpg", () => {
    const cases: [string | undefined, string | undefined, string][] = [
      ["image/png; charset=binary", undefined, "png"],
      [undefined, "https://a.org/pic.WEBP?x=1", "webp"],
      ["application/octet-stream", "https://a.org/pic", "jpg"],
      [undefined, "https://a.org/pic.jpeg", "jpg"],
      ["IMAGE/SVG+XML", "https://a.org/p.png", "svg"],
    ];
    for (const [type, address, expected] of cases) {
      expect(imageExtension(type, address), `${type} ${address}`).toBe(expected);
    }
  });

  it("words failures as a card shows them", () => {
    const timeout = Object.assign(new Error("signal timed out"), { name: "TimeoutError" });
    expect([failureText(timeout), failureText(new Error("Gone")), failureText(42)]).toEqual([
      "The site did not answer in time",
      "Gone",
      "42",
    ]);
  });
});

describe("the reason a card shows", () => {
  it.each([
    [
      "not in the data folder: /home/ada/Documents/Pellory/canvases/C/Files/a.pdf",
      outsideDataFolderWords,
    ],
    ["not in the data folder: canvases/C/Files/a.pdf", outsideDataFolderWords],
    ["The page answered HTTP 404", "The page answered HTTP 404"],
  ])("for %j is %j, and the console has the host's text", (text, reason) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(cardFailureText(new Error(text))).toBe(reason);
    expect(warn.mock.calls.flat().some((said) => String(said).includes(text))).toBe(
      reason !== text,
    );
    warn.mockRestore();
  });
});
