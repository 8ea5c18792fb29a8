import { describe, expect, it } from "vitest";
import { containedPath, referencedPath } from "./containedPath";

describe("containedPath", () => {
  it.each([
    ["Files/a.pdf", "Files/a.pdf"],
    ["Pages/Page.md", "Pages/Page.md"],
    ["./Files/a.pdf", "Files/a.pdf"],
    ["a//b.png", "a/b.png"],
    ["Files/", "Files"],
    ["..a.png", "..a.png"],
    ["...", "..."],
    ["a/ ../b", "a/ ../b"],
    ["notes:a.md", "notes:a.md"],
  ])("keeps %j inside as %j", (path, plain) => {
    expect(containedPath(path)).toBe(plain);
  });

  it.each([
    ["the empty path", ""],
    ["the folder itself", "."],
    ["the folder itself with a slash", "./"],
    ["the root", "/"],
    ["a parent step", "../secret"],
    ["a step out and back in", "a/../b"],
    ["a step back to the folder", "a/.."],
    ["two steps out from a subfolder", "Notes/../../x.md"],
    ["an absolute path", "/etc/passwd"],
    ["a network path", "//host/a.png"],
    ["a drive", "C:/x"],
    ["a drive-relative path", "c:x"],
    ["a backslash step out", "..\\secret"],
    ["a backslash inside", "a\\b"],
    ["a NUL", "a\u0000.png"],
  ])("refuses %s (%j)", (_, path) => {
    expect(containedPath(path)).toBeUndefined();
  });
});

describe("referencedPath", () => {
  it.each([
    ["images/fig%201.png", "images/fig 1.png"],
    ["./fig.png", "fig.png"],
    ["fig.png", "fig.png"],
    ["images/", undefined],
    ["%2E%2E/secret.png", undefined],
    ["a/%2E%2E/b", undefined],
    ["%2Fetc%2Fpasswd", undefined],
    ["%5C..%5Csecret", undefined],
    ["..%5Csecret", undefined],
    ["a%00.png", undefined],
    ["%E0%A4%A", undefined],
    ["https://example.com/a.png", undefined],
    ["file:///x.png", undefined],
    ["data:image/png;base64,AAAA", undefined],
    ["notes:x.png", undefined],
    ["c:d.png", undefined],
  ])("%j names %j", (reference, path) => {
    expect(referencedPath(reference)).toBe(path);
  });
});
