// `quit` and `restart` in the real executable: exit statuses and a clean hand-over.
import { afterEach, describe, expect, test } from "vitest";
import {
  ControlClient,
  instancesOf,
  makeProfile,
  removeProfile,
  RunningApp,
  waitFor,
  type Profile,
} from "./harness";

describe("ending the application", () => {
  let profile: Profile;
  const leftovers: number[] = [];

  afterEach(async () => {
    for (const pid of leftovers.splice(0)) {
      try {
        process.kill(pid, "SIGTERM");
      } catch {
        // already gone
      }
    }
    await waitFor("the instances to end", async () =>
      (await instancesOf(profile)).length === 0 ? true : undefined,
    );
    await removeProfile(profile);
  });

  test("quit exits with status 0", async () => {
    profile = await makeProfile();
    const app = await RunningApp.start(profile);
    await app.waitForPage();
    // The process may end before the eval's own answer leaves it.
    await app
      .evalIn("main", `void window.__PELLORY_INTERNALS__.invoke("quit"); return null;`)
      .catch(() => null);
    const result = await app.exited;
    expect(result.code).toBe(0);
  });

  test("restart ends this instance with 0 and leaves exactly one new one", async () => {
    profile = await makeProfile();
    const app = await RunningApp.start(profile);
    await app.waitForPage();
    const oldPid = app.child.pid!;
    const answered = await app
      .evalIn<string>(
        "main",
        `const internals = window.__PELLORY_INTERNALS__;
       await internals.invoke("write_data_text", {
         path: (await internals.invoke("data_folder")).path + "/before.md", text: "kept" });
       let settled = "pending";
       internals.invoke("restart").then(() => (settled = "answered"), () => (settled = "failed"));
       // A pause to check that the restart is never answered: there is no event for that.
       await new Promise((wait) => setTimeout(wait, 300));
       return settled;`,
      )
      .catch(() => "pending");
    expect(answered).toBe("pending");
    expect((await app.exited).code).toBe(0);

    const pids = await waitFor("the new instance", async () => {
      const found = await instancesOf(profile);
      return found.length > 0 && !found.includes(oldPid) ? found : undefined;
    });
    leftovers.push(...pids);
    expect(pids).toHaveLength(1);

    const next = await waitFor("the new instance's control socket", () =>
      ControlClient.connect(profile.controlPath),
    );
    await waitFor("the new main page", async () => {
      const ready = await next
        .request({
          op: "eval",
          window: "main",
          js: "return document.documentElement.dataset.ready ?? null",
        })
        .catch(() => null);
      return ready === "1" ? true : undefined;
    });
    expect(await next.request({ op: "windows" })).toEqual(["main"]);
    next.close();
    expect(await instancesOf(profile)).toEqual(pids);
  });
});
