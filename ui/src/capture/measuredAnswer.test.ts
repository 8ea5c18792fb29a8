import { describe, expect, it } from "vitest";
import type { Resolution } from "../model/resolution";
import {
  previewAnswer,
  previewFromAnswer,
  resolutionAnswer,
  resolutionFromAnswer,
  unreadableMeasureText,
} from "./measuredAnswer";

/** The answer as it reaches the main page: through JSON, as the host passes it on. */
const travelled = (answer: unknown): unknown => JSON.parse(JSON.stringify(answer));

const cover = { bytes: new Uint8Array([0xff, 0xd8, 0, 1, 2, 0xff]), extension: "jpg" };
const full: Resolution = {
  title: "A Small Report",
  author: "Ann Author",
  basis: { measure: "words", count: 120 },
  text: "word0 word1\nword2",
  units: [
    { title: "One", basis: { measure: "words", count: 60 } },
    { title: "Two", basis: { measure: "words", count: 60 }, section: "Part I" },
  ],
  coverBytes: cover,
};

describe("a measuring's answer", () => {
  it("carries a document's resolution, its cover as bytes, through JSON whole", () => {
    expect(resolutionFromAnswer(travelled(resolutionAnswer(full)))).toEqual(full);
    const pages: Resolution = { basis: { measure: "pages", count: 10 } };
    expect(resolutionFromAnswer(travelled(resolutionAnswer(pages)))).toEqual(pages);
  });

  it("keeps only the fields a document's resolution has, and no empty text", () => {
    const answer = {
      basis: { measure: "pages", count: 3, extra: 1 },
      title: "",
      type: "video",
      coverUrl: "https://example.org/x.jpg",
      pagePath: "../../elsewhere",
      waveform: [1, 2],
    };
    expect(resolutionFromAnswer(answer)).toEqual({ basis: { measure: "pages", count: 3 } });
  });

  const basis = { measure: "words", count: 5 };
  it.each([
    ["nothing", null],
    ["a list", [basis]],
    ["text", "{}"],
    ["no basis", { title: "A" }],
    ["a recording's basis", { basis: { measure: "duration", seconds: 9 } }],
    ["a negative count", { basis: { measure: "words", count: -1 } }],
    ["a count as text", { basis: { measure: "words", count: "5" } }],
    ["a title that is no text", { basis, title: 5 }],
    ["text that is no text", { basis, text: ["a"] }],
    ["parts that are no list", { basis, units: { title: "One" } }],
    ["a part without a basis", { basis, units: [{ title: "One" }] }],
    ["a part whose section is no text", { basis, units: [{ title: "One", basis, section: 1 }] }],
    [
      "a cover named outside its folder",
      { basis, coverBytes: { base64: "AA==", extension: "/../x" } },
    ],
    ["a cover of no picture type", { basis, coverBytes: { base64: "AA==", extension: "html" } }],
    ["a cover that is no base64", { basis, coverBytes: { base64: "!!", extension: "jpg" } }],
  ])("refuses %s with a reason of its own", (_, answer) => {
    expect(() => resolutionFromAnswer(answer)).toThrow(unreadableMeasureText);
  });

  it.each([
    ["a first page", travelled(previewAnswer(cover)), cover],
    ["none", travelled(previewAnswer(undefined)), undefined],
    ["no answer", null, undefined],
    ["a picture of another type", { preview: { base64: "AA==", extension: "exe" } }, undefined],
    ["broken base64", { preview: { base64: "%%", extension: "jpg" } }, undefined],
  ])("gives a preview's picture for %s, or nothing", (_, answer, expected) => {
    expect(previewFromAnswer(answer)).toEqual(expected);
  });
});
