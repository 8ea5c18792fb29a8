import { readdir, readFile, writeFile } from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { useRunningApp, waitFor } from "./harness";

// The weekly usage summary in the running application: the first start asks the question and
// keeps the answer in "usage.json" beside the host's own data; a week that ended is posted to
// the fake service the test run names in place of the build's.
describe("the usage summary in the running application", () => {
  let server: http.Server;
  const posted: { path: string; type: string; body: Record<string, unknown> }[] = [];

  beforeAll(async () => {
    server = http.createServer((req, res) => {
      let body = "";
      req.setEncoding("utf8").on("data", (chunk: string) => (body += chunk));
      req.on("end", () => {
        if (req.method === "POST") {
          const type = String(req.headers["content-type"] ?? "");
          posted.push({ path: req.url ?? "", type, body: JSON.parse(body) });
        }
        res.writeHead(200).end();
      });
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  });

  // After hooks run last first: the server closes after the application has stopped.
  afterAll(async () => {
    await new Promise((done) => server?.close(done));
  });

  const session = useRunningApp({
    async prepare(profile) {
      const port = (server.address() as AddressInfo).port;
      profile.env.PELLORY_TEST_SERVICE_URL = `http://127.0.0.1:${port}`;
    },
  });

  /** The app-local usage record, wherever the host keeps its own data. */
  async function usageFile(): Promise<string | undefined> {
    const dataHome = session.profile.env.XDG_DATA_HOME!;
    const names = await readdir(dataHome, { recursive: true }).catch(() => [] as string[]);
    const found = names.find((name) => path.basename(name) === "usage.json");
    return found && path.join(dataHome, found);
  }

  const record = async () => {
    const file = await usageFile();
    return file ? (JSON.parse(await readFile(file, "utf8")) as Record<string, any>) : undefined;
  };

  const dialogShown = () =>
    session.app.evalIn<boolean>("main", `return document.querySelector(".first-run") !== null;`);

  test("asks at the first start and keeps the answer", async () => {
    const first = await waitFor("the first usage record", record);
    expect(first).toEqual({ firstRunAt: expect.any(String), unsent: [] });
    await waitFor("the first-run question", async () => (await dialogShown()) || undefined);
    await session.app.evalIn(
      "main",
      `[...document.querySelectorAll(".first-run-actions button")]
        .find((button) => button.textContent === "Share usage data").click();
      return true;`,
    );
    const answered = await waitFor("the answer", async () => {
      const stored = await record();
      return stored?.answeredAt && stored.week ? stored : undefined;
    });
    expect(answered.firstRunAt).toBe(first!.firstRunAt);
    await expect(dialogShown()).resolves.toBe(false);
  });

  test("posts a week that ended at the next start, and does not ask again", async () => {
    await session.app.stop();
    const stored = (await record())!;
    const [year, month, day] = (stored.week.week as string).split("-").map(Number);
    const back = new Date(year, month - 1, day - 14);
    const pad = (n: number) => String(n).padStart(2, "0");
    const oldMonday = `${back.getFullYear()}-${pad(back.getMonth() + 1)}-${pad(back.getDate())}`;
    stored.week = { ...stored.week, week: oldMonday, days: [oldMonday], features: ["search"] };
    await writeFile((await usageFile())!, JSON.stringify(stored));

    await session.start();
    const [report] = await waitFor("the posted report", async () =>
      posted.length > 0 ? posted : undefined,
    );
    expect(report.path).toBe("/v1/usage");
    expect(report.type).toContain("application/json");
    expect(report.body).toMatchObject({
      product: "hollowmere",
      platform: "linux",
      week: oldMonday,
      features: ["search"],
    });
    await waitFor("the emptied queue", async () => {
      const now = await record();
      return now?.unsent.length === 0 && now.week.week !== oldMonday ? true : undefined;
    });
    await expect(dialogShown()).resolves.toBe(false);
  });
});
