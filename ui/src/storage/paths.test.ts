import { describe, expect, it } from "vitest";
import { baseName, joinPath, parentPath } from "./paths";

describe("relative paths", () => {
  it.each([
    ["canvases/My canvas/.pellory/now.json", "canvases/My canvas/.pellory", "now.json"],
    ["pellory.json", "", "pellory.json"],
    ["", "", ""],
    ["a/", "a", ""],
  ])("%j has parent %j and base name %j", (path, parent, base) => {
    expect(parentPath(path)).toBe(parent);
    expect(baseName(path)).toBe(base);
  });

  it.each([
    ["C:\\Data", "canvases/x", "C:\\Data\\canvases\\x"],
    ["C:\\Data\\", "a/b", "C:\\Data\\a\\b"],
    ["/data/", "a", "/data/a"],
    ["/data", "a/b c", "/data/a/b c"],
    ["/data", "", "/data"],
  ])("joins %j and %j", (root, relative, joined) => {
    expect(joinPath(root, relative)).toBe(joined);
  });
});
