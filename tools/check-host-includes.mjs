// The host's folder edges: every include in src/ of a project header (`#include "shell/x.hpp"`,
// or the same in angle brackets, which the compiler also finds) that reaches into another row's
// folder must be one that the including file's row in src/README.md allows; only the rows that
// the table marks in its "POSIX headers" column may include a system header of POSIX or Linux
// (`<unistd.h>`, `<sys/stat.h>`, ...), and only those it marks in its "GLib, GTK, WebKit" column
// a header of those libraries (`<glib.h>`, `<gtk/gtk.h>`, ...). Prints each forbidden include with
// its file and line, and exits 1 when there is any (make check runs it).
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join, posix, relative } from "node:path";
import { pathToFileURL } from "node:url";

/** The table of edges and the sources it governs, relative to the repository's root. */
const sourceRoot = "src";
const tableFile = "README.md";

/** The files whose include lines are checked; generated headers start as `.in` templates. */
const sourceFile = /\.(c|cc|cpp|h|hpp|in)$/;

/** A quoted include at the start of a line. */
const quotedInclude = /^\s*#\s*include\s*"([^"]+)"/;

/**
 * An include in angle brackets: a system or library header, or a project header when its first
 * folder is one of src/'s (the build puts src/ on the include path).
 */
const angledInclude = /^\s*#\s*include\s*<([^>]+)>/;

/**
 * An include of a POSIX or Linux header: the headers of the system's calls that ISO C++ does not
 * have. The standard C and C++ headers (`<cerrno>`, `<csignal>`, `<stdio.h>`) are not among them.
 */
const posixInclude = new RegExp(
  String.raw`^\s*#\s*include\s*<((?:sys|arpa|netinet|net|linux|asm)/[^>]+|` +
    String.raw`(?:unistd|fcntl|dirent|poll|pwd|grp|spawn|pthread|sched|termios|dlfcn|netdb|` +
    String.raw`syslog|semaphore|libgen|fnmatch|glob|wordexp|utime|ftw|mqueue|aio|strings|` +
    String.raw`ifaddrs|utmp|paths|sysexits)\.h)>`,
);

/** The title of the table's column that marks, with "yes", the rows that may include them. */
export const posixColumn = "POSIX headers";

/**
 * A header of GLib, GIO, GObject, GDK, GTK, WebKitGTK, JavaScriptCore, libsoup or the tray's
 * indicator library: the toolkit that only the backend and the platform's code may use.
 */
const toolkitHeader =
  /^(?:glib(?:-object|-unix)?\.h|gmodule\.h|(?:glib|gio|gobject|gdk|gdk-pixbuf|gtk|webkit2|webkit|jsc|JavaScriptCore|libsoup|libayatana-appindicator|libappindicator)\/)/;

/** The title of the column that marks the rows that may include those. */
export const toolkitColumn = "GLib, GTK, WebKit";

/** A folder's path below src as the table writes it in backticks: `shell` or `shell/gtk`. */
const folderPath = String.raw`[\w-]+(?:/[\w-]+)*`;
const folderName = new RegExp(`\`(${folderPath})\``, "g");
const rowFolder = new RegExp(`^\\s*\`(${folderPath})\`\\s*$`);

/**
 * The allowed edges as the table writes them: each row's folder with the folders named in its
 * last column. A row may name only folders with rows above it, so the edges form no cycle.
 * Throws on a table that breaks that rule.
 */
export function readEdges(tableText, tablePath = tableFile) {
  const rows = new Map();
  for (const line of tableText.split("\n")) {
    const cells = line.split("|").slice(1, -1);
    const folder = rowFolder.exec(cells[0] ?? "")?.[1];
    if (folder === undefined) continue;
    if (rows.has(folder)) throw new Error(`${tablePath}: "${folder}" has two rows`);
    const allowed = [...(cells.at(-1) ?? "").matchAll(folderName)].map((m) => m[1]);
    for (const target of allowed) {
      if (!rows.has(target)) {
        throw new Error(`${tablePath}: "${folder}" names "${target}", which has no row above it`);
      }
    }
    rows.set(folder, new Set(allowed));
  }
  return rows;
}

/**
 * The rows that the table marks "yes" in the column titled `title` ("POSIX headers", "GLib, GTK,
 * WebKit"): the only ones that may include such headers. A table without that column allows
 * them nowhere.
 */
export function readMarkedRows(tableText, title) {
  const rows = new Set();
  let column = -1;
  for (const line of tableText.split("\n")) {
    const cells = line
      .split("|")
      .slice(1, -1)
      .map((cell) => cell.trim());
    if (cells[0] === "Folder") column = cells.indexOf(title);
    const folder = rowFolder.exec(cells[0] ?? "")?.[1];
    if (folder !== undefined && column > 0 && cells[column] === "yes") rows.add(folder);
  }
  return rows;
}

/** Every source file below `folder`, as paths relative to it with "/" separators. */
function sourceFiles(folder, prefix = "") {
  const files = [];
  for (const entry of readdirSync(join(folder, prefix), { withFileTypes: true })) {
    const path = prefix === "" ? entry.name : `${prefix}/${entry.name}`;
    if (entry.isDirectory()) files.push(...sourceFiles(folder, path));
    else if (entry.isFile() && sourceFile.test(entry.name)) files.push(path);
  }
  return files;
}

/**
 * The row a path below the source folder belongs to: the longest row folder that holds it, so
 * that "shell/gtk/web_window.cpp" is `shell/gtk`'s while "shell/plugins/plugins.cpp" is `shell`'s.
 * A path in a top-level folder without a row belongs to that folder's name.
 */
export function rowOf(path, rows) {
  let row = path.split("/")[0];
  for (const folder of rows) {
    if (path.startsWith(`${folder}/`) && folder.length > row.length) row = folder;
  }
  return row;
}

/**
 * The path below the source folder that an include of `file` reaches, or nothing for a library's
 * header. A quoted include is looked for beside the including file first and then from the
 * source folder, as the compiler does, so "../program/run.hpp" counts as much as
 * "program/run.hpp"; one in angle brackets only from the source folder.
 */
function includedPath(sources, file, included, folders, quoted) {
  const beside = posix.normalize(posix.join(posix.dirname(file), included));
  const reached =
    quoted && !beside.startsWith("../") && existsSync(join(sources, beside))
      ? beside
      : posix.normalize(included);
  return reached.includes("/") && folders.includes(reached.split("/")[0]) ? reached : undefined;
}

/**
 * The problems of the source tree at `root`: folders without a row and includes across an edge
 * the table does not allow, each one line of text naming the file and line. Files and included
 * headers belong to the most specific row that holds them (`rowOf`). Files directly in
 * the source folder (main.cpp) start the program and may include anything.
 */
export function checkHostIncludes(root) {
  const sources = join(root, sourceRoot);
  const tablePath = `${sourceRoot}/${tableFile}`;
  const tableText = readFileSync(join(sources, tableFile), "utf8");
  const edges = readEdges(tableText, tablePath);
  const posixRows = readMarkedRows(tableText, posixColumn);
  const toolkitRows = readMarkedRows(tableText, toolkitColumn);
  const folders = readdirSync(sources, { withFileTypes: true })
    .filter((entry) => entry.isDirectory())
    .map((entry) => entry.name);
  const problems = folders
    .filter((folder) => !edges.has(folder))
    .map((folder) => `${tablePath}: the folder "${folder}" has no row`);
  const rows = [...edges.keys()];
  for (const file of sourceFiles(sources)) {
    const from = rowOf(file, rows);
    const allowed = edges.get(from);
    if (!file.includes("/") || allowed === undefined) continue;
    const lines = readFileSync(join(sources, file), "utf8").split("\n");
    lines.forEach((line, index) => {
      const where = `${sourceRoot}/${file}:${index + 1}`;
      const quoted = quotedInclude.exec(line)?.[1];
      const angled = angledInclude.exec(line)?.[1];
      const included = quoted ?? angled;
      if (included === undefined) return;
      const reached = includedPath(sources, file, included, folders, quoted !== undefined);
      if (reached !== undefined) {
        const to = rowOf(reached, rows);
        if (to === from || allowed.has(to)) return;
        const written = quoted !== undefined ? `"${included}"` : `<${included}>`;
        problems.push(`${where}: "${from}" may not include "${to}" (#include ${written})`);
      } else if (angled !== undefined && posixInclude.test(line) && !posixRows.has(from)) {
        problems.push(`${where}: "${from}" may not include the POSIX header <${angled}>`);
      } else if (angled !== undefined && toolkitHeader.test(angled) && !toolkitRows.has(from)) {
        problems.push(
          `${where}: "${from}" may not include the GLib, GTK or WebKit header <${angled}>`,
        );
      }
    });
  }
  return problems;
}

const runDirectly = process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href;
if (runDirectly) {
  const root = process.argv[2] ?? ".";
  const problems = checkHostIncludes(root);
  for (const problem of problems) console.error(problem);
  if (problems.length > 0) {
    console.error(
      `${problems.length} include(s) break the rules of ${relative(".", join(root, sourceRoot, tableFile))}`,
    );
    process.exit(1);
  }
}
