import { describe, expect, it } from "vitest";
import {
  hostFailureWords,
  isPathRefusal,
  outsideDataFolderWords,
  unusablePathWords,
} from "./hostFailures";

const home = "/home/ada/Documents/Pellory";

describe("the host's failure texts about files", () => {
  it.each([
    // Refusals of a path: Pellory's words, and no path of the machine's.
    [`not in the data folder: ${home}/canvases/C/Files/a.pdf`, outsideDataFolderWords, true],
    ["not in the data folder: canvases/C/Files/a.pdf", outsideDataFolderWords, true],
    [`forbidden path: ${home}/canvases/C/Notes/x.md`, outsideDataFolderWords, true],
    [
      `The file could not be copied: not in the data folder: ${home}/x`,
      outsideDataFolderWords,
      true,
    ],
    ["not a path in the data folder: relative/x.json", unusablePathWords, true],
    ["not a path relative to the data folder: /etc/passwd", unusablePathWords, true],
    ["the path holds a NUL byte: a\\0b", unusablePathWords, true],
    // Failures that may pass: the host's own sentence stays, and so does the system's text.
    ["No space left on device", "No space left on device", false],
    [
      "The file could not be copied: No space left on device",
      "The file could not be copied: No space left on device",
      false,
    ],
    [
      "The file could not be read: Permission denied",
      "The file could not be read: Permission denied",
      false,
    ],
    // The host's lines of the console that reach a card become sentences.
    [
      "the file was dropped or chosen too long ago; drop or choose it again",
      "The file was dropped or chosen too long ago; drop or choose it again",
      false,
    ],
    [
      "not a regular file: pipes, devices and sockets are not read",
      "Pipes, devices and sockets are not read, only files",
      false,
    ],
    [
      "the file is too large to read at once: 912 bytes",
      "The file is too large to read at once",
      false,
    ],
    // A text that only names a refusal further on is not one.
    ["Notes about not in the data folder: x", "Notes about not in the data folder: x", false],
  ])("%s", (text, words, refused) => {
    expect(hostFailureWords(text)).toBe(words);
    expect(isPathRefusal(new Error(text))).toBe(refused);
    expect(words).not.toContain(home);
  });
});
