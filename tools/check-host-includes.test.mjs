import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { checkHostIncludes, readEdges } from "./check-host-includes.mjs";

/** A table in the README's shape: `lib` at the bottom, `shell` over it, `program` on top. */
const table = [
  "| Folder | Its job | May include from |",
  "| --- | --- | --- |",
  "| `lib` | helpers | |",
  "| `shell` | the shell | `lib` |",
  "| `program` | the program | `lib` `shell` |",
].join("\n");

let roots = [];

/** Writes `files` (path below src/ to content) and the table into a fresh tree. */
function tree(files, readme = table) {
  const root = mkdtempSync(join(tmpdir(), "host-includes-"));
  roots.push(root);
  for (const [path, text] of Object.entries({ "README.md": readme, ...files })) {
    const file = join(root, "src", path);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, text);
  }
  return root;
}

afterEach(() => {
  for (const root of roots) rmSync(root, { recursive: true, force: true });
  roots = [];
});

describe("checkHostIncludes", () => {
  it.each([
    {
      name: "an include down an allowed edge",
      files: { "shell/a.cpp": '#include "lib/result.hpp"\n', "lib/result.hpp": "" },
      problems: [],
    },
    {
      name: "an include within the folder and its sub-folders",
      files: { "shell/gtk/a.cpp": '#include "shell/b.hpp"\n#include "a.hpp"\n', "lib/x.hpp": "" },
      problems: [],
    },
    {
      name: "library and system headers",
      files: { "lib/a.cpp": '#include <gtk/gtk.h>\n#include "nlohmann/json.hpp"\n' },
      problems: [],
    },
    {
      name: "files directly in src include anything",
      files: { "main.cpp": '#include "program/run.hpp"\n', "lib/x.hpp": "", "program/run.hpp": "" },
      problems: [],
    },
    {
      name: "an include up a layer, named with its file and line",
      files: {
        "lib/a.cpp": '// lib\n#include "lib/a.hpp"\n  #  include "shell/bridge.hpp"\n',
        "shell/bridge.hpp": "",
      },
      problems: ['src/lib/a.cpp:3: "lib" may not include "shell" (#include "shell/bridge.hpp")'],
    },
    {
      name: "an include from a sub-folder and from a header template",
      files: {
        "shell/gtk/view.cpp": '#include "program/run.hpp"\n',
        "lib/settings.hpp.in": '#include "shell/x.hpp"\n',
        "program/run.hpp": "",
      },
      problems: [
        'src/lib/settings.hpp.in:1: "lib" may not include "shell" (#include "shell/x.hpp")',
        'src/shell/gtk/view.cpp:1: "shell" may not include "program" (#include "program/run.hpp")',
      ],
    },
    {
      name: "an include that climbs out of its folder by a relative path",
      files: {
        "lib/a.cpp": '#include "../shell/bridge.hpp"\n',
        "lib/sub/b.cpp": '#include "../../program/run.hpp"\n#include "../a.hpp"\n',
        "lib/a.hpp": "",
        "shell/bridge.hpp": "",
        "program/run.hpp": "",
      },
      problems: [
        'src/lib/a.cpp:1: "lib" may not include "shell" (#include "../shell/bridge.hpp")',
        'src/lib/sub/b.cpp:1: "lib" may not include "program" (#include "../../program/run.hpp")',
      ],
    },
    {
      name: "a header beside the file that shares a folder's name",
      files: {
        "shell/gtk/a.cpp": '#include "program/run.hpp"\n',
        "shell/gtk/program/run.hpp": "",
        "lib/x.hpp": "",
        "program/run.hpp": "",
      },
      problems: [],
    },
    {
      name: "a folder without a row",
      files: { "extra/a.cpp": '#include "program/run.hpp"\n', "program/run.hpp": "" },
      problems: ['src/README.md: the folder "extra" has no row'],
    },
  ])("$name", ({ files, problems }) => {
    expect(checkHostIncludes(tree(files)).sort()).toEqual(problems.sort());
  });

  it("passes on this repository's own sources", () => {
    expect(checkHostIncludes(".")).toEqual([]);
  });
});

describe("readEdges", () => {
  it("reads each row's folder and the folders of its last column", () => {
    expect(readEdges(table)).toEqual(
      new Map([
        ["lib", new Set()],
        ["shell", new Set(["lib"])],
        ["program", new Set(["lib", "shell"])],
      ]),
    );
  });

  it.each([
    {
      name: "a row naming a folder below it, which would allow a cycle",
      rows: ["| `lib` | helpers | `shell` |", "| `shell` | the shell | `lib` |"],
      error: '"lib" names "shell", which has no row above it',
    },
    {
      name: "a row naming itself",
      rows: ["| `lib` | helpers | `lib` |"],
      error: '"lib" names "lib", which has no row above it',
    },
    {
      name: "a folder with two rows",
      rows: ["| `lib` | helpers | |", "| `lib` | again | |"],
      error: '"lib" has two rows',
    },
  ])("refuses $name", ({ rows, error }) => {
    expect(() => readEdges(rows.join("\n"))).toThrow(error);
  });
});
