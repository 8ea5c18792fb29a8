// Writes licences/third-party-notices.txt into the build: the licence text of every npm
// package whose code ends up in the bundle (found from the modules Rollup actually took in),
// the fonts served beside it, and the libraries compiled into the host program. The Settings
// page's "View licenses" shows this file.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join, sep } from "node:path";
import type { Plugin } from "vite";

const noticesFile = "licences/third-party-notices.txt";

/** Packages served as files rather than bundled (the fonts under /fonts). */
const servedPackages = ["@fontsource-variable/dm-sans", "@fontsource/patrick-hand"];

/** Header-only libraries compiled into the host, with the Debian file holding their terms. */
const hostLibraries: [string, string][] = [
  ["Asio", "/usr/share/doc/libasio-dev/copyright"],
  ["JSON for Modern C++", "/usr/share/doc/nlohmann-json3-dev/copyright"],
];

/** The package folder and name of a module inside node_modules, or nothing. */
function packageOf(id: string): { name: string; dir: string } | undefined {
  const marker = `${sep}node_modules${sep}`;
  const at = id.lastIndexOf(marker);
  if (at < 0) return undefined;
  const rest = id.slice(at + marker.length).split(sep);
  const name = rest[0].startsWith("@") ? `${rest[0]}/${rest[1]}` : rest[0];
  return { name, dir: id.slice(0, at + marker.length) + name.split("/").join(sep) };
}

function licenceText(dir: string): string | undefined {
  const file = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
  return file ? readFileSync(join(dir, file), "utf8").trim() : undefined;
}

function packageEntry(name: string, dir: string): string {
  const meta = JSON.parse(readFileSync(join(dir, "package.json"), "utf8")) as {
    version?: string;
    license?: string;
  };
  const text = licenceText(dir) ?? `Licensed under ${meta.license ?? "its stated terms"}.`;
  return `${name} ${meta.version ?? ""}`.trim() + `\n\n${text}`;
}

export function thirdPartyNotices(root: string): Plugin {
  return {
    name: "third-party-notices",
    apply: "build",
    generateBundle() {
      const packages = new Map<string, string>();
      for (const id of this.getModuleIds()) {
        const found = packageOf(id.replace(/^\0/, "").split("?")[0]);
        if (found && !packages.has(found.name)) packages.set(found.name, found.dir);
      }
      for (const name of servedPackages) {
        packages.set(name, join(root, "node_modules", ...name.split("/")));
      }
      const sections = [...packages.entries()]
        .filter(([, dir]) => existsSync(join(dir, "package.json")))
        .sort(([a], [b]) => a.localeCompare(b))
        .map(([name, dir]) => packageEntry(name, dir));
      for (const [name, file] of hostLibraries) {
        if (existsSync(file)) sections.push(`${name}\n\n${readFileSync(file, "utf8").trim()}`);
      }
      const rule = "\n\n" + "-".repeat(72) + "\n\n";
      this.emitFile({
        type: "asset",
        fileName: noticesFile,
        source: "Third-party software notices\n\n" + sections.join(rule) + "\n",
      });
    },
  };
}
