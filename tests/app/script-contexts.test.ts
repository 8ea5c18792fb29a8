// WebKit makes the values of page messages and script results in one shared script context,
// lets it go after ten seconds without use and makes another at the next message; letting one
// go crashed the process now and then. The shell keeps the one it has in use and holds it.
import { afterEach, expect, test } from "vitest";
import { makeProfile, removeProfile, RunningApp, waitFor, type Profile } from "./harness";

let profile: Profile | undefined;
let app: RunningApp | undefined;

afterEach(async () => {
  await app?.stop();
  app = undefined;
  if (profile) await removeProfile(profile);
  profile = undefined;
});

interface ScriptContexts {
  held: number;
  calls: number;
}

/** Asked without running any script, so that asking keeps no context in use. */
async function scriptContexts(running: RunningApp): Promise<ScriptContexts> {
  return (await running.control.request({ op: "script-contexts" })) as ScriptContexts;
}

test("past the time WebKit keeps an unused script context, values still come in the first one", async () => {
  profile = await makeProfile();
  app = await RunningApp.start(profile);
  await app.waitForPage();
  expect(await app.evalIn("main", "return 1 + 1")).toBe(2);
  const first = await scriptContexts(app);
  expect(first.held).toBe(1);
  // WebKit looks at its context ten seconds after making it and lets it go once it has not
  // been used for ten: six of the shell's calls, four seconds apart, span the longest wait.
  await waitFor(
    "the shell's calls to span WebKit's idle time",
    async () => ((await scriptContexts(app!)).calls >= first.calls + 6 ? true : undefined),
    60_000,
  );
  expect(await app.evalIn("main", "return 2 + 2")).toBe(4);
  expect((await scriptContexts(app)).held).toBe(1);
});
