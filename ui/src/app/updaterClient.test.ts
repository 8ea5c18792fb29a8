import { describe, expect, it, vi } from "vitest";

import type { UpdateState } from "../settings/updateState";
import type { EventHandler } from "../shell";
import {
  createUpdaterClient,
  staticUpdaterClient,
  updateKeyText,
  updateReadyText,
  type UpdaterShell,
} from "./updaterClient";

// A host that answers update commands from a script and can send "update-changed".
function fakeHost(status: UpdateState, checked: UpdateState = status) {
  let handler: EventHandler<UpdateState> | undefined;
  const calls: string[] = [];
  const shell: UpdaterShell = {
    invoke: vi.fn(async (command: string) => {
      calls.push(command);
      if (command === "update_status") return status;
      if (command === "update_check") return checked;
      if (command === "update_install") throw new Error("no update is ready");
      throw new Error(`unknown command ${command}`);
    }),
    listen: vi.fn(async (_event: string, h: EventHandler<UpdateState>) => {
      calls.push("listen");
      handler = h;
      return async () => {};
    }),
  };
  const send = (payload: UpdateState) =>
    handler?.({ event: "update-changed", payload, source: "" });
  return { shell, calls, send };
}

describe("updater client", () => {
  it("subscribes before asking and follows events, ignoring repeats", async () => {
    const host = fakeHost({ kind: "idle" });
    const client = await createUpdaterClient(host.shell);
    expect(host.calls).toEqual(["listen", "update_status"]);
    expect(client.state).toEqual({ kind: "idle" });

    const seen: UpdateState[] = [];
    const stop = client.onChange((state) => seen.push(state));
    host.send({ kind: "downloading", version: "0.5.0" });
    host.send({ kind: "downloading", version: "0.5.0" });
    host.send({ kind: "ready", version: "0.5.0" });
    host.send({ kind: "ready", version: "0.6.0" });
    stop();
    host.send({ kind: "upToDate" });
    expect(seen.map((s) => `${s.kind} ${s.version ?? ""}`)).toEqual([
      "downloading 0.5.0",
      "ready 0.5.0",
      "ready 0.6.0",
    ]);
    expect(client.state).toEqual({ kind: "upToDate" });
  });

  it("applies the answer of a check and passes on a failed install", async () => {
    const host = fakeHost({ kind: "idle" }, { kind: "upToDate" });
    const client = await createUpdaterClient(host.shell);
    await client.check();
    expect(client.state).toEqual({ kind: "upToDate" });
    await expect(client.install()).rejects.toThrow("no update is ready");
  });

  it("stays off outside the desktop shell", async () => {
    const client = await createUpdaterClient(null);
    expect(client.state).toEqual({ kind: "off" });
    await client.check();
    expect(client.state).toEqual(staticUpdaterClient().state);
  });
});

describe("update note texts", () => {
  it.each<[UpdateState, string | undefined, string | undefined]>([
    [
      { kind: "ready", version: "0.5.0" },
      "Restart to update",
      "Version 0.5.0 is ready. Pellory restarts to install it.",
    ],
    [{ kind: "downloading", version: "0.5.0" }, undefined, undefined],
    [{ kind: "off" }, undefined, undefined],
  ])("%o", (state, key, tooltip) => {
    expect(updateKeyText(state)).toBe(key);
    expect(updateReadyText(state)).toBe(tooltip);
  });
});
