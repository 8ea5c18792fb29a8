// The X clipboard as another program holds it: xclip offers text (and keeps offering it until
// some other program takes the clipboard) and reads what the clipboard holds now.
import { spawn, type ChildProcess } from "node:child_process";
import { waitFor } from "./harness";

/** The programs holding the clipboard, ended by `releaseClipboard`. */
const owners: ChildProcess[] = [];

/** Puts text on the X clipboard, held by an xclip that runs until `releaseClipboard`. */
export async function offerOnClipboard(text: string): Promise<void> {
  const owner = spawn("xclip", ["-quiet", "-selection", "clipboard", "-i"], {
    stdio: ["pipe", "ignore", "pipe"],
  });
  owners.push(owner);
  owner.stdin.end(text);
  await waitFor("xclip to hold the clipboard", async () =>
    (await readClipboard()) === text ? true : undefined,
  );
}

/** The clipboard's text now; fails when nothing holds the clipboard. */
export function readClipboard(): Promise<string> {
  return new Promise((done, fail) => {
    const reader = spawn("xclip", ["-o", "-selection", "clipboard"], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    let text = "";
    reader.stdout.setEncoding("utf8").on("data", (chunk: string) => (text += chunk));
    reader.once("error", fail);
    reader.once("exit", (code) => (code === 0 ? done(text) : fail(new Error(`xclip: ${code}`))));
  });
}

/** Ends the programs that offered text; call after each test. */
export function releaseClipboard(): void {
  for (const owner of owners.splice(0)) owner.kill();
}
