// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeAnimationFrames, recordingRenderers, sizeElement } from "../../canvas/viewTesting";
import type { Card } from "../../model/card";
import { FakeShell } from "../../shell/fake";
import { taskCard } from "../../storage/testing/cards";
import { showWithoutCardMs, startPopOutCardPage } from "./cardWindowPage";

const label = "card-A-k1";

async function page() {
  const shell = new FakeShell(label).install();
  shell.refuse("data_folder", "no data folder in this test");
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  const root = document.createElement("div");
  sizeElement(root, 332, 344);
  document.body.append(root);
  await startPopOutCardPage(
    root,
    { canvasId: "A", cardId: "k1" },
    {
      animationFrames: new FakeAnimationFrames(),
      renderers: recordingRenderers({ world: [], lifted: [], resizes: [], handles: [] }),
    },
  );
  const actions = () =>
    shell
      .callsOf("event.emit")
      .filter((call) => call.args.event === "pop-out:action")
      .map((call) => (call.args.payload as { action: unknown }).action);
  const show = (card: Card, pinned = false) =>
    shell.deliver("pop-out:card", { card, inNow: false, pinned }, "main");
  const keys = (side: string) =>
    [...document.querySelectorAll<HTMLButtonElement>(`.pop-out-tools.${side} button`)].map(
      (key) => key.title,
    );
  return { shell, actions, show, keys };
}

afterEach(() => {
  vi.useRealTimers();
  new FakeShell().uninstall();
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

const article = taskCard("k1", {
  type: "article",
  source: {
    kind: "link",
    type: "article",
    url: "https://example.org/essay",
    pagePath: "Pages/Essay.md",
  },
} as Partial<Card>);

describe("the card window's page", () => {
  it("announces itself, and puts the card back instead of closing", async () => {
    const t = await page();
    expect(t.actions()).toEqual([{ kind: "ready" }]);
    t.shell.deliver("shell:close-requested", { ending: false });
    await vi.waitFor(() => expect(t.actions()).toContainEqual({ kind: "putBack" }));
    expect(t.shell.callsOf("window.destroy")).toHaveLength(0);
  });

  it("shows its window once, when its first card has been laid out", async () => {
    const t = await page();
    expect(t.shell.callsOf("window.show")).toHaveLength(0);
    // Where the keys stood when the window was asked to show.
    const keysAt: string[] = [];
    t.shell.answer("window.show", () => {
      keysAt.push(document.querySelector<HTMLElement>(".pop-out-tools.is-left")!.style.top);
      return null;
    });
    t.show(taskCard("k1"));
    t.show(article);
    await vi.waitFor(() => expect(t.shell.callsOf("window.set_focus")).toHaveLength(1));
    expect(keysAt).toEqual(["22px"]);
  });

  it("shows its window anyway when no card comes", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const t = await page();
    vi.advanceTimersByTime(showWithoutCardMs - 1);
    expect(t.shell.callsOf("window.show")).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(t.shell.callsOf("window.show")).toHaveLength(1);
    t.show(taskCard("k1"));
    expect(t.shell.callsOf("window.show")).toHaveLength(1);
  });

  it("lets the window go when the application ends", async () => {
    const t = await page();
    t.shell.deliver("shell:close-requested", { ending: true });
    await vi.waitFor(() => expect(t.shell.callsOf("window.destroy")).toHaveLength(1));
    expect(t.actions()).toEqual([{ kind: "ready" }]);
  });

  it("shows the open key only for a card that opens, at the end of the left row", async () => {
    const t = await page();
    t.show(taskCard("k1"));
    expect(t.keys("is-left")).toEqual(["More"]);
    expect(t.keys("is-right")).toEqual(["Keep on top", "Put back on the canvas"]);
    t.show(article);
    expect(t.keys("is-left")).toEqual(["More", "Open in browser"]);
    (document.querySelector('[title="Open in browser"]') as HTMLButtonElement).click();
    expect(t.actions().at(-1)).toEqual({ kind: "openLink" });
  });

  it("keeps on top when pinned and tells the main window", async () => {
    const t = await page();
    t.show(taskCard("k1"));
    (document.querySelector('[title="Keep on top"]') as HTMLButtonElement).click();
    expect(t.shell.callsOf("window.set_always_on_top")[0]!.args).toMatchObject({
      alwaysOnTop: true,
    });
    expect(t.actions().at(-1)).toEqual({ kind: "pin", pinned: true });
    expect(document.querySelector<HTMLButtonElement>(".pop-out-tools.is-right button")!.title).toBe(
      "Let windows cover it",
    );
  });

  it("offers the menu's items for the card, and Escape closes it without running any", async () => {
    const t = await page();
    t.show(article);
    (document.querySelector('[title="More"]') as HTMLButtonElement).click();
    const labels = [...document.querySelectorAll(".menu .menu-item")].map((item) =>
      item.textContent?.trim(),
    );
    expect(labels).toEqual([
      "Mark as done",
      "Add to Focus",
      "Read in Pellory",
      "Notes and attachments",
      "Show on the canvas",
      "Keep on top",
      "Put back",
    ]);
    const sent = t.actions().length;
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect((document.querySelector(".menu") as HTMLElement).hidden).toBe(true);
    expect(t.actions()).toHaveLength(sent);
  });
});
