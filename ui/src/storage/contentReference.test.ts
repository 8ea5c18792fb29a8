import { describe, expect, it } from "vitest";
import { contentReferencePath } from "./contentReference";

describe("contentReferencePath", () => {
  it.each([
    "../secret.png",
    "/etc/passwd",
    "file:///x.png",
    "https://example.com/a.png",
    "data:image/png;base64,AAAA",
    "..%5Csecret.png",
    "a%00.png",
    "images/../../a.png",
    "images/",
    "%E0%A4%A",
    "%2E%2E/secret.png",
    "%2Fetc%2Fpasswd",
  ])("refuses %j", (reference) => {
    expect(contentReferencePath("Pages/Paper/page.md", reference)).toBeUndefined();
  });

  it.each([
    ["Pages/Paper/page.md", "images/fig%201.png", "Pages/Paper/images/fig 1.png"],
    ["Pages/Paper/page.md", "fig.png", "Pages/Paper/fig.png"],
    ["page.md", "fig.png", "fig.png"],
    ["Pages/Paper/page.md", "./a.png", "Pages/Paper/a.png"],
    ["Pages/Paper/page.md", "a//b.png", "Pages/Paper/a/b.png"],
    ["Notes/a.md", "c:d.png", undefined],
  ])("in %j, %j names %j", (readable, reference, path) => {
    expect(contentReferencePath(readable, reference)).toBe(path);
  });
});
