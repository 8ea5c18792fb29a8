import { describe, expect, it, vi } from "vitest";

import type { UpdateState } from "../settings/updateState";
import type { UpdaterClient } from "./updaterClient";
import { UpdateControls } from "./updateControls";

function client(state: UpdateState, install: () => Promise<void>) {
  const listeners: ((s: UpdateState) => void)[] = [];
  let current = state;
  const fake: UpdaterClient & { send(s: UpdateState): void } = {
    get state() {
      return current;
    },
    check: async () => {},
    install,
    onChange: (listener) => {
      listeners.push(listener);
      return () => {};
    },
    send(next) {
      current = next;
      for (const listener of listeners) listener(next);
    },
  };
  return fake;
}

function views() {
  return { setUpdateNote: vi.fn(), refreshAbout: vi.fn() };
}

describe("update controls", () => {
  it("shows the note while an update is ready", async () => {
    const controls = new UpdateControls();
    const shown = views();
    const host = client({ kind: "idle" }, async () => {});
    await controls.start(
      shown,
      () => ({ suspend: async () => {}, resume: () => {} }),
      async () => host,
    );
    expect(shown.setUpdateNote).toHaveBeenLastCalledWith(undefined, undefined);
    host.send({ kind: "ready", version: "0.5.0" });
    expect(shown.setUpdateNote).toHaveBeenLastCalledWith(
      "Restart to update",
      "Version 0.5.0 is ready. Pellory restarts to install it.",
    );
    expect(controls.state()).toEqual({ kind: "ready", version: "0.5.0" });
    expect(shown.refreshAbout).toHaveBeenCalledTimes(2);
  });

  it("suspends the canvas before installing and resumes it when the install fails", async () => {
    const order: string[] = [];
    const pause = {
      suspend: async () => void order.push("suspend"),
      resume: () => void order.push("resume"),
    };
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const controls = new UpdateControls();
    await controls.start(
      views(),
      () => pause,
      async () =>
        client({ kind: "ready", version: "0.5.0" }, async () => {
          order.push("install");
          throw new Error("the update could not be installed");
        }),
    );
    await controls.install();
    expect(order).toEqual(["suspend", "install", "resume"]);
    expect(error).toHaveBeenCalledWith("the update could not be installed", expect.any(Error));
    error.mockRestore();
  });

  it("keeps updates off when the host's client cannot be made", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const controls = new UpdateControls();
    await controls.start(
      views(),
      () => ({ suspend: async () => {}, resume: () => {} }),
      () => Promise.reject(new Error("no shell")),
    );
    expect(controls.state()).toEqual({ kind: "off" });
    expect(error).toHaveBeenCalledWith(
      "the updates could not be read from the shell",
      expect.any(Error),
    );
    error.mockRestore();
  });
});
