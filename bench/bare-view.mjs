// The bare view for the benchmarks: a WebKitGTK window with no application code
// (bench/bare-view.cpp, built as pellory_bench_bare_view) over bench/bare-view.html, whose
// page runs scripts sent through the program's standard input and answers on its output.
import { spawn } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
export const bareViewBin = path.join(root, "build/pellory_bench_bare_view");

export function bareViewBuilt() {
  return existsSync(bareViewBin);
}

/**
 * The environment in which the bare view draws as the application does: the application
 * turns WebKit's compositing off on a machine without a GPU render node.
 */
export function likeTheApplication() {
  return hasRenderNode() ? process.env : { ...process.env, WEBKIT_DISABLE_COMPOSITING_MODE: "1" };
}

function hasRenderNode() {
  try {
    return readdirSync("/dev/dri").some((name) => name.startsWith("renderD"));
  } catch {
    return false;
  }
}

/**
 * Starts the bare view at the given size; `query` is its page's query string. `evaluate`
 * runs a function body in the page and resolves with what it returns.
 */
export function startBareView(size, query = "", env = process.env) {
  const page = pathToFileURL(path.join(root, "bench/bare-view.html"));
  page.search = query;
  const child = spawn(bareViewBin, [page.href, String(size.width), String(size.height)], {
    stdio: ["pipe", "pipe", "inherit"],
    env,
  });
  const lines = readline.createInterface({ input: child.stdout });
  const answers = [];
  lines.on("line", (line) => answers.shift()?.(line));
  const evaluate = (body) =>
    new Promise((done, fail) => {
      answers.push((line) => {
        let value;
        try {
          value = JSON.parse(line);
        } catch {
          fail(new Error(`the bare view answered with something other than JSON: ${line}`));
          return;
        }
        if (value && typeof value === "object" && "error" in value) fail(new Error(value.error));
        else done(value);
      });
      child.stdin.write(body.replace(/\n/g, " ") + "\n");
    });
  return { child, evaluate, stop: () => child.kill("SIGTERM") };
}
