// Updates in the real application: the first check a few seconds after start asks a fake update
// service on this machine; a package whose signature does not verify is refused and the About
// page says the check failed; after "Check for updates" a properly signed package is held, the
// title bar offers "Restart to update", and pressing it replaces the program file and starts
// the new program.
import { createHash, generateKeyPairSync, sign, type KeyObject } from "node:crypto";
import { copyFile, readFile, stat } from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { makeProfile, removeProfile, RunningApp, waitFor, type Profile } from "./harness";

/** The host waits this long after start before its first check, and the test a little more. */
const firstCheckWaitMs = 40_000;

/** A minisign key pair in minisign's own layout ("Ed", an 8-byte key id, the key). */
function minisignKey() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = (publicKey.export({ format: "der", type: "spki" }) as Buffer).subarray(-32);
  const id = createHash("sha256").update(raw).digest().subarray(0, 8);
  const publicText = Buffer.concat([Buffer.from("Ed"), id, raw]).toString("base64");
  return { publicText, id, privateKey };
}

/** A minisign signature file of `bytes` (the legacy form that signs the bytes themselves). */
function signatureFile(bytes: Buffer, key: { id: Buffer; privateKey: KeyObject }): string {
  const signature = sign(null, bytes, key.privateKey);
  const comment = "timestamp:1 file:pellory";
  const global = sign(null, Buffer.concat([signature, Buffer.from(comment)]), key.privateKey);
  return [
    "untrusted comment: signature from a test key",
    Buffer.concat([Buffer.from("Ed"), key.id, signature]).toString("base64"),
    `trusted comment: ${comment}`,
    global.toString("base64"),
    "",
  ].join("\n");
}

interface Offer {
  version: string;
  package: Buffer;
  signature: string;
}

/** The fake update service: one description and one package at a time. */
async function startUpdateService(): Promise<{
  url: string;
  requests: string[];
  offer(next: Offer): void;
  close(): Promise<void>;
}> {
  let current: Offer | undefined;
  const requests: string[] = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url ?? "");
    const base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    if (request.url === "/package" && current) {
      response.writeHead(200, { "content-type": "application/octet-stream" });
      response.end(current.package);
    } else if (request.url?.startsWith("/v1/update/") && current) {
      response.writeHead(200, { "content-type": "application/json" });
      response.end(
        JSON.stringify({
          version: current.version,
          url: `${base}/package`,
          signature: current.signature,
        }),
      );
    } else {
      response.writeHead(204);
      response.end();
    }
  });
  await new Promise<void>((ready) => server.listen(0, "127.0.0.1", ready));
  const port = (server.address() as AddressInfo).port;
  return {
    url: `http://127.0.0.1:${port}/v1/update/{{target}}/{{arch}}/{{current_version}}`,
    requests,
    offer: (next) => (current = next),
    close: () => new Promise((done) => server.close(() => done())),
  };
}

describe("updates in the real application", () => {
  let profile: Profile;
  let app: RunningApp | undefined;
  let service: Awaited<ReturnType<typeof startUpdateService>>;
  let program: string;

  beforeAll(async () => {
    profile = await makeProfile();
    service = await startUpdateService();
    // The program runs from a copy, which the update replaces.
    program = path.join(profile.root, "pellory");
    await copyFile(process.env.PELLORY_BIN ?? "build/pellory", program);
  });

  afterAll(async () => {
    await app?.stop();
    await service?.close();
    await removeProfile(profile);
  });

  test("a package that does not verify is refused; a signed one is installed on request", async () => {
    const key = minisignKey();
    const stranger = minisignKey();
    const marker = path.join(profile.root, "new-program-ran");
    const newProgram = Buffer.from(`#!/bin/sh\necho "$@" > '${marker}'\n`);
    service.offer({
      version: "9.9.8",
      package: newProgram,
      signature: signatureFile(newProgram, stranger),
    });
    app = await RunningApp.start(
      {
        ...profile,
        env: {
          ...profile.env,
          PELLORY_TEST_UPDATE_URL: service.url,
          PELLORY_TEST_UPDATE_PUBKEY: key.publicText,
        },
      },
      program,
    );
    await app.waitForPage();
    const about = () =>
      app!.evalIn<string>(
        "main",
        "return document.querySelector('.title-bar-update')?.hidden === false ? 'ready' : " +
          "document.body.innerText.includes('Couldn\\u2019t check for updates') || " +
          "document.body.innerText.includes(\"Couldn't check for updates\") ? 'failed' : ''",
      );
    // Open the About page so that its Updates row shows the state.
    await app.evalIn(
      "main",
      `[...document.querySelectorAll('.title-bar-tool')]
           .find((tool) => (tool.getAttribute('aria-label') ?? '').startsWith('Settings'))
           ?.click();`,
    );
    await waitFor("the About page", () =>
      app!.evalIn<boolean>(
        "main",
        `const about = [...document.querySelectorAll('.settings-category')]
             .find((item) => item.textContent.trim() === 'About');
           about?.click();
           return about ? true : undefined;`,
      ),
    );
    expect(
      await waitFor(
        "the first check's failure",
        () => about().then((s) => s || undefined),
        firstCheckWaitMs,
      ),
    ).toBe("failed");
    expect(service.requests.some((url) => /^\/v1\/update\/linux\/[^/]+\/0\.4\.3$/.test(url))).toBe(
      true,
    );
    expect(service.requests).toContain("/package");

    service.offer({
      version: "9.9.9",
      package: newProgram,
      signature: signatureFile(newProgram, key),
    });
    await app.evalIn(
      "main",
      `[...document.querySelectorAll('button')]
           .find((button) => button.textContent.trim() === 'Check for updates')?.click();`,
    );
    expect(
      await waitFor("the update note", () => about().then((s) => (s === "ready" ? s : undefined))),
    ).toBe("ready");
    const note = await app.evalIn<{ text: string; title: string }>(
      "main",
      `const note = document.querySelector('.title-bar-update');
         return { text: note.textContent.trim(), title: note.title || note.dataset.tooltip || '' };`,
    );
    expect(note.text).toBe("Restart to update");
    expect(note.title).toContain("Version 9.9.9 is ready");

    // The click ends the application: it may end before the eval's own answer leaves it.
    await app
      .evalIn("main", "document.querySelector('.title-bar-update').click(); return null;")
      .catch(() => null);
    const ended = await app.exited;
    expect(ended.code).toBe(0);
    expect(ended.stderr).toContain("the update check failed: ");
    // The program file is the new one, runnable, and it was started in place of the old.
    expect(await readFile(program)).toEqual(newProgram);
    expect((await stat(program)).mode & 0o777).toBe(0o755);
    await waitFor("the new program's mark", () => readFile(marker, "utf8").catch(() => undefined));
  }, 120_000);
});
