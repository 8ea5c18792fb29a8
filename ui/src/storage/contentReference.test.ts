import { describe, expect, it } from "vitest";
import { contentReferencePath } from "./contentReference";

describe("contentReferencePath", () => {
  it.each([
    "../secret.png",
    "/etc/passwd",
    "file:///x.png",
    "https://example.com/a.png",
    "data:image/png;base64,AAAA",
    "a//b.png",
    "./a.png",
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
    ["Notes/a.md", "c:d.png", undefined],
  ])("in %j, %j names %j", (readable, reference, path) => {
    expect(contentReferencePath(readable, reference)).toBe(path);
  });
});
