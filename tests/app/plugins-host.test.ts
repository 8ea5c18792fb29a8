import { mkdir, writeFile } from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { describe, expect, test } from "vitest";
import { defaultDataFolder, type Profile, useRunningApp } from "./harness";

// The file-system plug-in and the asset scheme reach the data folder the host granted at start
// (the default one, "Pellory" in the documents folder) and nothing else.
/** A file beside the data folder, where no page may reach. */
const outside = (profile: Profile) => path.join(profile.root, "secret.txt");

describe("the shell's plug-ins in the running application", () => {
  const session = useRunningApp({
    async prepare(profile) {
      const dataFolder = defaultDataFolder(profile);
      await mkdir(path.join(dataFolder, ".pellory"), { recursive: true });
      await writeFile(path.join(dataFolder, "note.txt"), "inside the data folder");
      await writeFile(path.join(dataFolder, ".pellory", "now.json"), '{"hidden":true}');
      await writeFile(outside(profile), "classified");
    },
  });

  const readText = (file: string) =>
    session.app.evalIn<string>(
      "main",
      `try {
        return await window.__PELLORY_INTERNALS__.invoke("fs.read_text_file", { path: ${JSON.stringify(file)} });
      } catch (error) {
        return "refused: " + error.message;
      }`,
    );

  const fetchAsset = (file: string) =>
    session.app.evalIn<string>(
      "main",
      `const url = "asset://localhost" + ${JSON.stringify(file)}.split("/").map(encodeURIComponent).join("/");
      try {
        const answer = await fetch(url);
        return answer.status + " " + (await answer.text());
      } catch (error) {
        return "failed";
      }`,
    );

  test("a file inside the granted folder is readable through fs.read_text_file, dotfiles too", async () => {
    expect(await readText(path.join(session.dataFolder, "note.txt"))).toBe(
      "inside the data folder",
    );
    expect(await readText(path.join(session.dataFolder, ".pellory", "now.json"))).toBe(
      '{"hidden":true}',
    );
    expect(await readText(path.join(session.dataFolder, "missing.txt"))).toBe(
      "refused: No such file or directory (os error 2)",
    );
  });

  test("a file outside the granted folder is refused by the file-system plug-in", async () => {
    const answer = await readText(outside(session.profile));
    expect(answer).toMatch(/^refused: forbidden path/);
    expect(answer).not.toContain("classified");
  });

  test("the asset scheme serves the granted folder and refuses a file outside it", async () => {
    expect(await fetchAsset(path.join(session.dataFolder, "note.txt"))).toBe(
      "200 inside the data folder",
    );
    const refused = await fetchAsset(outside(session.profile));
    expect(refused === "failed" || refused.startsWith("403 ")).toBe(true);
    expect(refused).not.toContain("classified");
  });

  test("the main window fetches through the host and the opener refuses a local file", async () => {
    const server = http.createServer((request, response) => {
      response.setHeader("X-Seen-Method", request.method ?? "");
      response.end("served by the fake");
    });
    await new Promise<void>((listening) => server.listen(0, "127.0.0.1", listening));
    try {
      const { port } = server.address() as AddressInfo;
      const answer = await session.app.evalIn<{ status: number; body: string; method: string }>(
        "main",
        `const answer = await window.__PELLORY_INTERNALS__.invoke("http.fetch", {
          id: 1, url: "http://127.0.0.1:${port}/x", method: "POST", body: "{}" });
        const method = answer.headers.find(([name]) => name.toLowerCase() === "x-seen-method");
        return { status: answer.status, body: atob(answer.body), method: method && method[1] };`,
      );
      expect(answer).toEqual({ status: 200, body: "served by the fake", method: "POST" });
    } finally {
      server.close();
    }
    const refused = await session.app.evalIn<string>(
      "main",
      `try {
        await window.__PELLORY_INTERNALS__.invoke("opener.open_url", { url: "file:///etc/passwd" });
        return "opened";
      } catch (error) {
        return error.message;
      }`,
    );
    expect(refused).toMatch(/not allowed/);
  });
});
