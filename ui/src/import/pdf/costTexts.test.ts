import { describe, expect, it } from "vitest";
import { costText, pageNotShownText, pdfFailureText } from "./costTexts";

describe("why a PDF is not read, in Pellory's words", () => {
  it.each([
    [
      { name: "PasswordException", message: "No password given" },
      "The PDF is locked with a password, which Pellory can't ask for",
    ],
    [
      { name: "InvalidPDFException", message: "Invalid Root reference." },
      "The PDF is damaged, and Pellory can't read it",
    ],
    [
      { name: "UnknownErrorException", message: "Bad XRef entry" },
      "The PDF is damaged, and Pellory can't read it",
    ],
    [new Error("Measuring the PDF made no progress for 15 seconds"), undefined],
    ["a string", undefined],
  ])("says %j as %j", (error, text) => {
    expect(pdfFailureText(error, "The PDF")).toBe(text);
  });

  it.each([
    [
      { page: 3, kind: "pictures", bound: 64_000_000 },
      "A page of the PDF holds pictures of more than the 64,000,000 pixels in all a page can be measured with",
    ],
    [
      { page: 12, kind: "documentOperations", bound: 5_000_000 },
      "The PDF's pages hold more than the 5,000,000 operations in all a document of its size can be measured with",
    ],
    [
      { page: null, kind: "rebuildBytes", bound: 64 * 2 ** 20 },
      "The PDF is damaged: its index of objects is broken, and Pellory rebuilds one only for files of up to 64 MB",
    ],
    [
      { page: null, kind: "mappedCodes", bound: 2_097_152 },
      "The PDF's fonts map more than the 2,097,152 character codes in all a document can be measured with",
    ],
    [
      { page: null, kind: "samples", bound: 8_388_608 },
      "The PDF's functions hold more than the 8,388,608 samples in all a document can be measured with",
    ],
    [
      { page: 2, kind: "samples", bound: 8_388_608 },
      "A page of the PDF holds shadings whose functions hold more than the 8,388,608 samples a page can be measured with",
    ],
    [
      { page: null, kind: "token", bound: 4 * 2 ** 20 },
      "The PDF holds, outside its pages, a part that holds a string longer than the 4,194,304 characters such a part can be measured with",
    ],
  ] as const)("tells of %j", (report, text) => {
    expect(costText(report, "measured", "The PDF")).toBe(text);
  });

  it.each([
    [
      { page: 2, kind: "vertices", bound: 500_000 },
      "This page holds shadings of more than the 500,000 points a page can be shown with",
    ],
    [
      { page: 1, kind: "annotations", bound: 5_000 },
      "This page lists more than the 5,000 annotations a page can be shown with",
    ],
  ] as const)("tells the reader why a page is not shown: %j", (report, text) => {
    expect(pageNotShownText(report)).toBe(text);
  });
});
