import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import {
  checkHostIncludes,
  posixColumn,
  readEdges,
  readMarkedRows,
  rowOf,
  toolkitColumn,
} from "./check-host-includes.mjs";

/** A table in the README's shape: `lib` at the bottom, `shell` over it, `program` on top. */
const table = [
  "| Folder | Its job | May include from |",
  "| --- | --- | --- |",
  "| `lib` | helpers | |",
  "| `shell` | the shell | `lib` |",
  "| `program` | the program | `lib` `shell` |",
].join("\n");

/** The same layers with the shell's backend as a row of its own, above the capture it drives. */
const backendTable = [
  "| Folder | Its job | May include from |",
  "| --- | --- | --- |",
  "| `lib` | helpers | |",
  "| `shell` | the shell | `lib` |",
  "| `capture` | page capture | `lib` `shell` |",
  "| `shell/gtk` | the shell's backend | `lib` `shell` `capture` |",
  "| `program` | the program | `lib` `shell` `capture` |",
].join("\n");

/**
 * The same layers with the platform's and the backend's rows marked for POSIX headers, and the
 * backend's alone for the toolkit's.
 */
const posixTable = [
  "| Folder | Its job | POSIX headers | GLib, GTK, WebKit | May include from |",
  "| --- | --- | --- | --- | --- |",
  "| `lib` | helpers | | | |",
  "| `platform` | the system's calls | yes | | `lib` |",
  "| `shell` | the shell | | | `lib` `platform` |",
  "| `shell/gtk` | the shell's backend | yes | yes | `lib` `platform` `shell` |",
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
      files: { "lib/a.cpp": '#include <curl/curl.h>\n#include "nlohmann/json.hpp"\n' },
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
      name: "project headers in angle brackets, which the compiler finds as well",
      files: {
        "lib/a.cpp": "#include <program/run.hpp>\n#include <lib/b.hpp>\n",
        "shell/a.cpp": "#include <shell/../program/run.hpp>\n#include <lib/b.hpp>\n",
        "program/run.hpp": "",
        "lib/b.hpp": "",
      },
      problems: [
        'src/lib/a.cpp:1: "lib" may not include "program" (#include <program/run.hpp>)',
        'src/shell/a.cpp:1: "shell" may not include "program" (#include <shell/../program/run.hpp>)',
      ],
    },
    {
      name: "a folder without a row",
      files: { "extra/a.cpp": '#include "program/run.hpp"\n', "program/run.hpp": "" },
      problems: ['src/README.md: the folder "extra" has no row'],
    },
  ])("$name", ({ files, problems }) => {
    expect(checkHostIncludes(tree(files)).sort()).toEqual(problems.sort());
  });

  it.each([
    {
      name: "the backend including the portable layers it drives",
      files: {
        "shell/gtk/views.cpp": '#include "capture/page.hpp"\n#include "shell/bridge.hpp"\n',
        "shell/gtk/plugins/tray.cpp": '#include "capture/page.hpp"\n#include "../app.hpp"\n',
        "shell/gtk/app.hpp": '#include "../bridge.hpp"\n',
        "shell/bridge.hpp": "",
        "capture/page.hpp": "",
      },
      problems: [],
    },
    {
      name: "a portable layer including the backend",
      files: {
        "capture/page.cpp": '#include "shell/gtk/gobject_ptr.hpp"\n',
        "capture/sub/views.cpp": '#include "../../shell/gtk/plugins/tray.hpp"\n',
        "shell/bridge.cpp": '#include "shell/gtk/app.hpp"\n',
        "program/run.cpp": '#include "shell/gtk/app.hpp"\n',
        "shell/gtk/gobject_ptr.hpp": "",
        "shell/gtk/plugins/tray.hpp": "",
        "shell/gtk/app.hpp": "",
      },
      problems: [
        'src/capture/page.cpp:1: "capture" may not include "shell/gtk" (#include "shell/gtk/gobject_ptr.hpp")',
        'src/capture/sub/views.cpp:1: "capture" may not include "shell/gtk" (#include "../../shell/gtk/plugins/tray.hpp")',
        'src/shell/bridge.cpp:1: "shell" may not include "shell/gtk" (#include "shell/gtk/app.hpp")',
        'src/program/run.cpp:1: "program" may not include "shell/gtk" (#include "shell/gtk/app.hpp")',
      ],
    },
    {
      name: "the parent's other sub-folders, which stay in the parent's row",
      files: {
        "shell/plugins/fs.cpp": '#include "capture/page.hpp"\n#include "shell/bridge.hpp"\n',
        "shell/gtkx/a.cpp": '#include "capture/page.hpp"\n',
        "capture/page.cpp": '#include "shell/plugins/fs.hpp"\n#include "shell/gtkx/a.hpp"\n',
        "shell/bridge.hpp": "",
        "capture/page.hpp": "",
      },
      problems: [
        'src/shell/plugins/fs.cpp:1: "shell" may not include "capture" (#include "capture/page.hpp")',
        'src/shell/gtkx/a.cpp:1: "shell" may not include "capture" (#include "capture/page.hpp")',
      ],
    },
    {
      name: "the backend including a layer its row does not name",
      files: { "shell/gtk/a.cpp": '#include "program/run.hpp"\n', "program/run.hpp": "" },
      problems: [
        'src/shell/gtk/a.cpp:1: "shell/gtk" may not include "program" (#include "program/run.hpp")',
      ],
    },
  ])("with a sub-folder row: $name", ({ files, problems }) => {
    expect(checkHostIncludes(tree(files, backendTable)).sort()).toEqual(problems.sort());
  });

  it.each([
    {
      name: "POSIX headers in the marked rows and their sub-folders",
      files: {
        "platform/linux/calls.cpp": "#include <unistd.h>\n#include <sys/stat.h>\n",
        "shell/gtk/plugins/tray.cpp": "#include <fcntl.h>\n#include <linux/openat2.h>\n",
      },
      problems: [],
    },
    {
      name: "standard C and C++ headers and libraries' headers anywhere",
      files: {
        "lib/a.cpp": "#include <cerrno>\n#include <csignal>\n#include <stdio.h>\n",
        "shell/b.cpp": "#include <curl/curl.h>\n#include <sysexits_table.hpp>\n",
      },
      problems: [],
    },
    {
      name: "POSIX headers in unmarked rows, with their file and line",
      files: {
        "lib/unique_fd.hpp": "#pragma once\n#include <unistd.h>\n",
        "shell/plugins/fs.cpp":
          "#include <string>\n  #  include <fcntl.h>\n#include <sys/types.h>\n",
        "shell/poll.cpp": "#include <poll.h>\n#include <dirent.h>\n",
      },
      problems: [
        'src/lib/unique_fd.hpp:2: "lib" may not include the POSIX header <unistd.h>',
        'src/shell/plugins/fs.cpp:2: "shell" may not include the POSIX header <fcntl.h>',
        'src/shell/plugins/fs.cpp:3: "shell" may not include the POSIX header <sys/types.h>',
        'src/shell/poll.cpp:1: "shell" may not include the POSIX header <poll.h>',
        'src/shell/poll.cpp:2: "shell" may not include the POSIX header <dirent.h>',
      ],
    },
  ])("with a POSIX headers column: $name", ({ files, problems }) => {
    expect(checkHostIncludes(tree(files, posixTable)).sort()).toEqual(problems.sort());
  });

  it.each([
    {
      name: "in the marked row and its sub-folders",
      files: {
        "shell/gtk/app.cpp": "#include <gtk/gtk.h>\n#include <webkit2/webkit2.h>\n",
        "shell/gtk/plugins/tray.cpp":
          "#include <glib.h>\n#include <gio/gio.h>\n#include <libayatana-appindicator/app-indicator.h>\n",
      },
      problems: [],
    },
    {
      name: "in unmarked rows, with their file and line",
      files: {
        "shell/plugins/base64.cpp": "#include <string>\n#include <glib.h>\n",
        "platform/folders.cpp": "#include <glib-object.h>\n#include <gio/gio.h>\n",
        "lib/page.cpp": "#include <jsc/jsc.h>\n#include <libsoup/soup.h>\n#include <gdk/gdk.h>\n",
      },
      problems: [
        'src/shell/plugins/base64.cpp:2: "shell" may not include the GLib, GTK or WebKit header <glib.h>',
        'src/platform/folders.cpp:1: "platform" may not include the GLib, GTK or WebKit header <glib-object.h>',
        'src/platform/folders.cpp:2: "platform" may not include the GLib, GTK or WebKit header <gio/gio.h>',
        'src/lib/page.cpp:1: "lib" may not include the GLib, GTK or WebKit header <jsc/jsc.h>',
        'src/lib/page.cpp:2: "lib" may not include the GLib, GTK or WebKit header <libsoup/soup.h>',
        'src/lib/page.cpp:3: "lib" may not include the GLib, GTK or WebKit header <gdk/gdk.h>',
      ],
    },
    {
      name: "and names that only start like theirs",
      files: { "lib/a.cpp": "#include <glibc_version.h>\n#include <gtkmm_like/x.h>\n" },
      problems: [],
    },
  ])("with a GLib, GTK, WebKit column: toolkit headers $name", ({ files, problems }) => {
    expect(checkHostIncludes(tree(files, posixTable)).sort()).toEqual(problems.sort());
  });

  it("allows POSIX and toolkit headers nowhere when the table has no such columns", () => {
    const files = { "shell/gtk/a.cpp": "#include <unistd.h>\n#include <gtk/gtk.h>\n" };
    expect(checkHostIncludes(tree(files))).toEqual([
      'src/shell/gtk/a.cpp:1: "shell" may not include the POSIX header <unistd.h>',
      'src/shell/gtk/a.cpp:2: "shell" may not include the GLib, GTK or WebKit header <gtk/gtk.h>',
    ]);
  });

  it("passes on this repository's own sources", () => {
    expect(checkHostIncludes(".")).toEqual([]);
  });
});

describe("rowOf", () => {
  it.each([
    { path: "shell/gtk/web_window.cpp", rows: ["shell", "shell/gtk"], row: "shell/gtk" },
    { path: "shell/gtk/web_window.cpp", rows: ["shell/gtk", "shell"], row: "shell/gtk" },
    { path: "shell/gtk/plugins/tray.cpp", rows: ["shell", "shell/gtk"], row: "shell/gtk" },
    { path: "shell/plugins/fs.cpp", rows: ["shell", "shell/gtk"], row: "shell" },
    { path: "shell/gtkx/a.cpp", rows: ["shell", "shell/gtk"], row: "shell" },
    { path: "shell/gtk.hpp", rows: ["shell", "shell/gtk"], row: "shell" },
    { path: "extra/a.cpp", rows: ["shell", "shell/gtk"], row: "extra" },
  ])("puts $path in $row's row among $rows", ({ path, rows, row }) => {
    expect(rowOf(path, rows)).toBe(row);
  });
});

describe("readMarkedRows", () => {
  it("reads the rows marked in a column, wherever the column stands", () => {
    expect(readMarkedRows(posixTable, posixColumn)).toEqual(new Set(["platform", "shell/gtk"]));
    expect(readMarkedRows(posixTable, toolkitColumn)).toEqual(new Set(["shell/gtk"]));
    const moved = [
      "| Folder | POSIX headers | Its job | May include from |",
      "| `lib` | | yes, helpers | |",
      "| `platform` | yes | calls | `lib` |",
    ];
    expect(readMarkedRows(moved.join("\n"), posixColumn)).toEqual(new Set(["platform"]));
  });

  it("reads none from a table without the column", () => {
    expect(readMarkedRows(table, posixColumn)).toEqual(new Set());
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

  it("reads a sub-folder's row and a row that names it", () => {
    const rows = [
      "| `lib` | helpers | |",
      "| `shell` | the shell | `lib` |",
      "| `shell/gtk` | the backend | `lib` `shell` |",
      "| `program` | the program | `shell/gtk` |",
    ];
    expect(readEdges(rows.join("\n"))).toEqual(
      new Map([
        ["lib", new Set()],
        ["shell", new Set(["lib"])],
        ["shell/gtk", new Set(["lib", "shell"])],
        ["program", new Set(["shell/gtk"])],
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
      name: "a row naming a sub-folder's row below it",
      rows: ["| `capture` | capture | `shell/gtk` |", "| `shell/gtk` | the backend | `capture` |"],
      error: '"capture" names "shell/gtk", which has no row above it',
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
