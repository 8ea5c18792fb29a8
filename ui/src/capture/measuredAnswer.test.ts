import { describe, expect, it } from "vitest";
import type { Resolution } from "../model/resolution";
import {
  maxCoverBytes,
  maxMeasuredNameCharacters,
  maxRecordingSeconds,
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

const recording: Resolution = {
  title: "Harbour Walk",
  author: "The Tide",
  basis: { measure: "duration", seconds: 3.168 },
  coverBytes: cover,
  waveform: [0, 55, 100, 12],
};

describe("a measuring's answer", () => {
  it("carries a document's or a recording's resolution, its cover as bytes, through JSON whole", () => {
    expect(resolutionFromAnswer(travelled(resolutionAnswer(full)), "pdf")).toEqual(full);
    const pages: Resolution = { basis: { measure: "pages", count: 10 } };
    expect(resolutionFromAnswer(travelled(resolutionAnswer(pages)), "pdf")).toEqual(pages);
    const words: Resolution = { basis: { measure: "words", count: 2 }, text: "two words" };
    expect(resolutionFromAnswer(travelled(resolutionAnswer(words)), "text")).toEqual(words);
    expect(resolutionFromAnswer(travelled(resolutionAnswer(recording)), "audio")).toEqual(
      recording,
    );
    const video: Resolution = { basis: { measure: "duration", seconds: 4 }, coverBytes: cover };
    expect(resolutionFromAnswer(travelled(resolutionAnswer(video)), "video")).toEqual(video);
  });

  it("keeps only the fields the resolution of the file's kind has, and no empty text", () => {
    const answer = {
      basis: { measure: "pages", count: 3, extra: 1 },
      title: "",
      type: "video",
      coverUrl: "https://example.org/x.jpg",
      pagePath: "../../elsewhere",
      waveform: [1, 2],
    };
    expect(resolutionFromAnswer(answer, "pdf")).toEqual({ basis: { measure: "pages", count: 3 } });
    const heard = {
      basis: { measure: "duration", seconds: 9, count: 4 },
      text: "a recording's words",
      units: [{ title: "One", basis: { measure: "words", count: 1 } }],
      year: 1999,
    };
    expect(resolutionFromAnswer(heard, "audio")).toEqual({
      basis: { measure: "duration", seconds: 9 },
    });
  });

  it("cuts a title or author longer than a card shows, between characters", () => {
    const long = "𝄞".repeat(maxMeasuredNameCharacters * 3);
    const taken = resolutionFromAnswer(
      { basis: { measure: "duration", seconds: 60 }, title: long, author: long },
      "audio",
    );
    for (const name of [taken.title!, taken.author!]) {
      expect([...name]).toHaveLength(maxMeasuredNameCharacters);
      expect(name.endsWith("𝄞…")).toBe(true);
    }
  });

  const basis = { measure: "words", count: 5 };
  const heard = { measure: "duration", seconds: 9 };
  const overLong = "A".repeat(Math.ceil((maxCoverBytes + 4) / 3) * 4);
  it.each([
    ["nothing", "pdf", null],
    ["a list", "pdf", [basis]],
    ["text", "pdf", "{}"],
    ["no basis", "pdf", { title: "A" }],
    ["a recording's basis for a document", "pdf", { basis: heard }],
    ["a document's basis for a recording", "audio", { basis }],
    ["a negative count", "text", { basis: { measure: "words", count: -1 } }],
    ["a count as text", "pdf", { basis: { measure: "words", count: "5" } }],
    ["no playing time", "audio", { basis: { measure: "duration", seconds: 0 } }],
    ["a playing time as text", "video", { basis: { measure: "duration", seconds: "9" } }],
    ["an endless playing time", "audio", { basis: { measure: "duration", seconds: 1e999 } }],
    [
      "a playing time past a year",
      "video",
      { basis: { measure: "duration", seconds: maxRecordingSeconds + 1 } },
    ],
    ["a title that is no text", "pdf", { basis, title: 5 }],
    ["an artist that is no text", "audio", { basis: heard, author: ["The Tide"] }],
    ["text that is no text", "text", { basis, text: ["a"] }],
    ["parts that are no list", "pdf", { basis, units: { title: "One" } }],
    ["a part without a basis", "epub", { basis, units: [{ title: "One" }] }],
    [
      "a part whose section is no text",
      "pdf",
      { basis, units: [{ title: "One", basis, section: 1 }] },
    ],
    ["a waveform that is no list", "audio", { basis: heard, waveform: "0,100" }],
    ["a waveform of a bar past 100", "audio", { basis: heard, waveform: [0, 101] }],
    ["a waveform of a fraction", "audio", { basis: heard, waveform: [0.5] }],
    ["a waveform of a negative bar", "audio", { basis: heard, waveform: [-1] }],
    [
      "a waveform of more bars than a card draws",
      "audio",
      { basis: heard, waveform: Array(481).fill(1) },
    ],
    [
      "a cover named outside its folder",
      "pdf",
      { basis, coverBytes: { base64: "AA==", extension: "/../x" } },
    ],
    [
      "a cover of no picture type",
      "video",
      { basis: heard, coverBytes: { base64: "AA==", extension: "html" } },
    ],
    [
      "a cover that is no base64",
      "audio",
      { basis: heard, coverBytes: { base64: "!!", extension: "jpg" } },
    ],
    [
      "a cover larger than a cover drawn anew",
      "audio",
      { basis: heard, coverBytes: { base64: overLong, extension: "jpg" } },
    ],
  ] as const)("refuses %s with a reason of its own", (_, type, answer) => {
    expect(() => resolutionFromAnswer(answer, type)).toThrow(unreadableMeasureText);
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
