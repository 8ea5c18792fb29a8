import { afterEach, describe, expect, it, vi } from "vitest";
import { testController } from "../../canvas/controllerTesting";
import type { Card } from "../../model/card";
import { cardWindowLabel } from "../../model/identity";
import { FakeShell, type RecordedCall } from "../../shell/fake";
import { DataStore } from "../../storage/dataStore";
import { cardFilePath, inCanvas, logFolder } from "../../storage/layout";
import { MemoryFileStore } from "../../storage/memoryFileStore";
import { noteCard, taskCard } from "../../storage/testing/cards";
import { Workspace } from "../session/workspace";
import { PopOutManager } from "./popOutManager";

const theme = { mode: "light", light: "paper", dark: "night" } as const;
const labelA = (cardId: string) => cardWindowLabel("A", cardId);
const labelB = (cardId: string) => cardWindowLabel("B", cardId);

interface Setup {
  cardsA?: Card[];
  cardsB?: Card[];
  nowB?: string[];
  records?: unknown[];
  /** Windows the shell already has, besides `main`. */
  windows?: string[];
  files?: Record<string, string>;
}

/** A data folder with the canvases A (open) and B, a fake shell, and a started manager. */
async function started(setup: Setup = {}) {
  const fs = new MemoryFileStore();
  const store = new DataStore(fs);
  await store.open();
  const a = await store.createCanvas("A");
  const b = await store.createCanvas("B");
  for (const card of setup.cardsA ?? []) await store.saveCard(a.id, card);
  for (const card of setup.cardsB ?? []) await store.saveCard(b.id, card);
  if (setup.nowB) await store.saveNow(b.id, setup.nowB);
  for (const [path, text] of Object.entries(setup.files ?? {})) await fs.writeText(path, text);
  await store.setLastOpenedCanvas(a.id);

  const appLocal = new Map<string, string>();
  if (setup.records) appLocal.set("pop-outs.json", JSON.stringify(setup.records));
  const windows = new Set(["main", ...(setup.windows ?? [])]);
  let mainVisible = true;
  const shell = new FakeShell("main").install();
  shell
    .answer(
      "read_app_local_file",
      (call: RecordedCall) => appLocal.get(String(call.args.name)) ?? null,
    )
    .answer("write_app_local_file", (call: RecordedCall) => {
      appLocal.set(String(call.args.name), String(call.args.text));
    })
    .answer("window.get_all_windows", () => [...windows])
    .answer("webview.create_webview_window", (call: RecordedCall) => {
      windows.add(String((call.args.options as { label: string }).label));
    })
    .answer("window.is_visible", () => mainVisible)
    .answer("window.hide", () => void (mainVisible = false))
    .answer("window.show", () => void (mainVisible = true));

  const { controller } = testController();
  const workspace = await Workspace.open(fs, controller, { flushTargets: null });
  const hooks = {
    showCard: vi.fn(),
    themeSettings: () => theme,
    focusLimitFor: () => 2,
    filesChanged: vi.fn(),
    reportFailure: vi.fn(),
  };
  const manager = new PopOutManager(controller, workspace, hooks);
  await manager.start();
  const saved = () => JSON.parse(appLocal.get("pop-outs.json") ?? "[]") as unknown[];
  const sentTo = (label: string, event: string) =>
    shell
      .callsOf("event.emit_to")
      .filter((call) => call.args.target === label && call.args.event === event)
      .map((call) => call.args.payload);
  /** An action as a card window sends it; the host names the sender. */
  const act = async (canvasId: string, cardId: string, action: object, source?: string) => {
    shell.deliver(
      "pop-out:action",
      { canvasId, cardId, action },
      source ?? cardWindowLabel(canvasId, cardId),
    );
    await vi.waitFor(() => undefined);
    await settle();
  };
  return {
    fs,
    store,
    shell,
    controller,
    workspace,
    manager,
    hooks,
    saved,
    sentTo,
    act,
    windows,
    mainVisible: () => mainVisible,
  };
}

/** Lets the chains of awaited shell calls run out. */
async function settle(): Promise<void> {
  for (let i = 0; i < 30; i++) await new Promise((done) => setTimeout(done, 0));
}

afterEach(() => {
  new FakeShell().uninstall();
  vi.restoreAllMocks();
});

describe("popping a card out", () => {
  it("opens a frameless window of the card's size, records it and marks the card out", async () => {
    const t = await started({ cardsA: [taskCard("k1", { rect: { x: 0, y: 0, w: 1, h: 4 } })] });
    await t.manager.popOut("k1");
    await t.manager.popOut("k1");
    const created = t.shell.callsOf("webview.create_webview_window");
    expect(created).toHaveLength(1);
    expect(created[0]!.args.options).toMatchObject({
      label: "card-A-k1",
      url: "/?card=A%2Fk1",
      title: "Task k1",
      width: 142,
      height: 484,
      decorations: false,
      transparent: true,
      resizable: false,
      alwaysOnTop: false,
      skipTaskbar: true,
    });
    await settle();
    expect(t.saved()).toEqual([{ canvasId: "A", cardId: "k1", pinned: false }]);
    expect(t.manager.isOut("k1")).toBe(true);
    expect([...t.controller.outIds]).toEqual(["k1"]);
  });

  it("reopens recorded windows at their place, adopts one that is still open and drops a lost card", async () => {
    const t = await started({
      cardsA: [taskCard("k1"), taskCard("k2")],
      records: [
        { canvasId: "A", cardId: "k1", x: 40, y: 50, pinned: true },
        { canvasId: "A", cardId: "k2", pinned: false },
        { canvasId: "A", cardId: "gone", pinned: false },
      ],
      windows: [labelA("k2")],
    });
    const created = t.shell.callsOf("webview.create_webview_window");
    expect(created.map((call) => call.args.options)).toEqual([
      expect.objectContaining({ label: labelA("k1"), x: 40, y: 50, alwaysOnTop: true }),
    ]);
    expect(t.sentTo(labelA("k2"), "pop-out:card")).toEqual([
      { card: expect.objectContaining({ id: "k2" }), inNow: false, pinned: false },
    ]);
    await settle();
    expect(t.saved()).toEqual([
      { canvasId: "A", cardId: "k1", x: 40, y: 50, pinned: true },
      { canvasId: "A", cardId: "k2", pinned: false },
    ]);
  });
});

describe("actions from card windows", () => {
  it("answers ready with the theme, then the card; stores moves and the pin", async () => {
    const t = await started({ cardsA: [taskCard("k1")] });
    await t.manager.popOut("k1");
    await t.act("A", "k1", { kind: "ready" });
    const events = t.shell
      .callsOf("event.emit_to")
      .filter((call) => call.args.target === labelA("k1"))
      .map((call) => call.args.event);
    expect(events).toEqual(["pop-out:theme", "pop-out:card"]);
    expect(t.sentTo(labelA("k1"), "pop-out:theme")).toEqual([theme]);
    await t.act("A", "k1", { kind: "moved", x: 120, y: 80 });
    await t.act("A", "k1", { kind: "pin", pinned: true });
    expect(t.saved()).toEqual([{ canvasId: "A", cardId: "k1", x: 120, y: 80, pinned: true }]);
    expect(t.sentTo(labelA("k1"), "pop-out:card").at(-1)).toMatchObject({ pinned: true });
  });

  it("takes an action only from the window of the card it names", async () => {
    const t = await started({ cardsA: [taskCard("k1"), taskCard("k2")] });
    await t.manager.popOut("k1");
    await t.manager.popOut("k2");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await t.act("A", "k1", { kind: "setDone", done: true }, labelA("k2"));
    await t.act("A", "k1", { kind: "setDone", done: true }, "pad-focus");
    await t.act("A", "k1", { kind: "setProgress", fraction: 7 });
    await t.act("A", "k1", { kind: "moved", x: "10", y: 0 });
    expect(t.controller.scene.cards.get("k1")!.progress).toBe(0);
    expect(t.manager.isOut("k1")).toBe(true);
    expect(warn).toHaveBeenCalledTimes(4);
  });

  it("tells a window without a record that its card is gone", async () => {
    const t = await started({ cardsA: [taskCard("k1")] });
    await t.act("A", "k1", { kind: "setDone", done: true });
    expect(t.sentTo(labelA("k1"), "pop-out:gone")).toHaveLength(1);
    expect(t.controller.scene.cards.get("k1")!.progress).toBe(0);
  });

  it("edits a card of the open canvas through the controller and sends it back", async () => {
    const t = await started({ cardsA: [taskCard("k1"), taskCard("k2")] });
    await t.manager.popOut("k1");
    await t.manager.popOut("k2");
    await t.act("A", "k1", { kind: "setProgress", fraction: 0.25 });
    expect(t.controller.scene.cards.get("k1")!.progress).toBe(0.25);
    expect(t.sentTo(labelA("k1"), "pop-out:card").at(-1)).toMatchObject({
      card: { id: "k1", progress: 0.25 },
    });
    await t.act("A", "k1", { kind: "setNow", inNow: true });
    expect(t.controller.nowIds).toEqual(["k1"]);
    expect(t.sentTo(labelA("k1"), "pop-out:card").at(-1)).toMatchObject({ inNow: true });
    // Done puts the card back: the record goes and its window is told and destroyed.
    await t.act("A", "k1", { kind: "setDone", done: true });
    expect(t.manager.isOut("k1")).toBe(false);
    expect(t.sentTo(labelA("k1"), "pop-out:gone")).toHaveLength(1);
    expect(t.shell.callsOf("window.destroy").map((c) => c.args.label)).toEqual([labelA("k1")]);
  });

  it("asks the main window to show the card, and puts back on request", async () => {
    const t = await started({ cardsA: [taskCard("k1")] });
    await t.manager.popOut("k1");
    await t.act("A", "k1", { kind: "show", face: "notes" });
    expect(t.hooks.showCard).toHaveBeenCalledWith("A", "k1", "notes");
    await t.act("A", "k1", { kind: "putBack" });
    expect(t.manager.isOut("k1")).toBe(false);
    expect([...t.controller.outIds]).toEqual([]);
  });
});

describe("opening a card outside from its window", () => {
  const docx = (id: string) =>
    taskCard(id, {
      title: "Quarterly report",
      type: "document",
      source: {
        kind: "file",
        type: "document",
        originalName: "report.docx",
        assetPath: "Files/report.docx",
      },
    });

  it.each([
    ["on the open canvas", "A", true],
    ["on a canvas that is not open", "B", false],
  ])("tells in the main window that no app opened a card %s", async (_, canvasId, onA) => {
    const card = docx("d1");
    const t = await started(onA ? { cardsA: [card] } : { cardsB: [card] });
    if (!onA) await t.workspace.openCanvas("B");
    await t.manager.popOut("d1");
    if (!onA) await t.workspace.openCanvas("A");
    vi.spyOn(t.workspace.store, "filePathOf").mockResolvedValue("/data/Files/report.docx");
    t.shell.refuse("open_in_data_folder", "No application is registered for this file.");
    await t.act(canvasId, "d1", { kind: "open" });
    expect(t.shell.callsOf("open_in_data_folder").map((call) => call.args.path)).toEqual([
      "/data/Files/report.docx",
    ]);
    expect(t.hooks.reportFailure).toHaveBeenCalledWith(
      "Pellory couldn't open the file of “Quarterly report” in its default app: No application is registered for this file. The file is /data/Files/report.docx",
    );
  });
});

describe("cards of a canvas that is not open", () => {
  async function outOnB(setup: Setup) {
    const t = await started(setup);
    await t.workspace.openCanvas("B");
    for (const card of setup.cardsB ?? []) await t.manager.popOut(card.id);
    await t.workspace.openCanvas("A");
    await settle();
    return t;
  }

  it("applies every action that arrives, one after another, with one log line each", async () => {
    const units = ["u1", "u2", "u3"].map((id) => ({ id, title: id, hours: 1, done: false }));
    const t = await outOnB({ cardsB: [taskCard("k1", { hours: 3, units })] });
    // Sent faster than a read and a write take: a toggle must not undo the one before it.
    for (const unitId of ["u1", "u2", "u3"]) {
      t.shell.deliver(
        "pop-out:action",
        { canvasId: "B", cardId: "k1", action: { kind: "toggleUnit", unitId } },
        labelB("k1"),
      );
    }
    await settle();
    const card = (await t.store.readCard("B", "k1"))!;
    expect(card.units!.map((unit) => unit.done)).toEqual([true, true, true]);
    expect((await readLog(t.fs, "B")).map((line) => line.doneHours)).toEqual([1, 2, 3]);
    expect(t.hooks.filesChanged).toHaveBeenCalledWith("B");
  });

  it("a part ticked and unticked from the window gives back the progress the card's file had", async () => {
    const units = ["u1", "u2"].map((id) => ({ id, title: id, hours: 2, done: false }));
    const t = await outOnB({ cardsB: [taskCard("k1", { hours: 4, units, progress: 0.3 })] });
    await t.act("B", "k1", { kind: "toggleUnit", unitId: "u1" });
    await t.act("B", "k1", { kind: "toggleUnit", unitId: "u1" });
    expect((await t.store.readCard("B", "k1"))!.progress).toBe(0.3);
    expect((await readLog(t.fs, "B")).map((line) => line.fill)).toEqual([0.5, 0.3]);
  });

  it("marking done saves, logs, leaves Focus, closes the window and shows the hidden main window", async () => {
    const t = await outOnB({ cardsB: [taskCard("k1"), taskCard("k2")], nowB: ["k2", "k1"] });
    await t.manager.putBack("B", "k2");
    await t.manager.hideMainInsteadOfClosing();
    expect(t.mainVisible()).toBe(false);
    await t.act("B", "k1", { kind: "setDone", done: true });
    expect((await t.store.readCard("B", "k1"))!.progress).toBe(1);
    expect(await t.store.readNow("B")).toEqual(["k2"]);
    expect((await readLog(t.fs, "B")).map((line) => line.fill)).toEqual([1]);
    expect(t.sentTo(labelB("k1"), "pop-out:gone")).toHaveLength(1);
    expect(t.mainVisible()).toBe(true);
  });

  it("adding to a full Focus list changes nothing and sends the card back not in Focus", async () => {
    const t = await outOnB({
      cardsB: [taskCard("k1"), taskCard("x"), taskCard("y")],
      nowB: ["x", "y"],
    });
    await t.act("B", "k1", { kind: "setNow", inNow: true });
    expect(await t.store.readNow("B")).toEqual(["x", "y"]);
    expect(t.sentTo(labelB("k1"), "pop-out:card").at(-1)).toMatchObject({ inNow: false });
  });

  it("ticks task boxes in the card's file one at a time, and always has the window reload", async () => {
    const path = inCanvas("B", "Notes/Plan.md");
    const t = await outOnB({
      cardsB: [noteCard("k1", "Notes/Plan.md")],
      files: { [path]: "- [ ] one\n- [ ] two\n" },
    });
    const shown = "- [ ] one\n- [ ] two\n";
    t.shell.deliver(
      "pop-out:action",
      { canvasId: "B", cardId: "k1", action: { kind: "tickTask", index: 0, shown } },
      labelB("k1"),
    );
    // Made on the view before the first tick landed: it no longer matches and changes nothing.
    t.shell.deliver(
      "pop-out:action",
      { canvasId: "B", cardId: "k1", action: { kind: "tickTask", index: 1, shown } },
      labelB("k1"),
    );
    await settle();
    expect(await t.fs.readText(path)).toBe("- [x] one\n- [ ] two\n");
    expect(t.sentTo(labelB("k1"), "pop-out:content")).toHaveLength(2);
  });

  it("puts back a card whose file is gone", async () => {
    const t = await outOnB({ cardsB: [taskCard("k1")] });
    await t.fs.remove(inCanvas("B", cardFilePath("k1")));
    await t.act("B", "k1", { kind: "setProgress", fraction: 0.5 });
    expect(t.manager.isOut("k1")).toBe(false);
  });
});

describe("the main window", () => {
  it("hides instead of closing while a card is out, and closes otherwise", async () => {
    const t = await started({ cardsA: [taskCard("k1")] });
    expect(await t.manager.hideMainInsteadOfClosing()).toBe(false);
    await t.manager.popOut("k1");
    expect(await t.manager.hideMainInsteadOfClosing()).toBe(true);
    expect(t.mainVisible()).toBe(false);
    await t.manager.putBack("A", "k1");
    expect(t.mainVisible()).toBe(true);
  });

  it("holds the main window open for the Focus pad too", async () => {
    const t = await started();
    t.manager.holdOpenFor(() => true);
    expect(t.manager.anythingOut).toBe(true);
    expect(await t.manager.hideMainInsteadOfClosing()).toBe(true);
  });

  it("installs a tray whose Quit saves pending changes before quitting", async () => {
    const t = await started({ cardsA: [taskCard("k1")] });
    expect(t.shell.callsOf("tray.new")[0]!.args).toMatchObject({
      menu: [
        { id: "show", text: "Show Pellory" },
        { id: "quit", text: "Quit" },
      ],
    });
    const order: string[] = [];
    vi.spyOn(t.workspace, "flush").mockImplementation(async () => void order.push("flush"));
    t.shell.answer("quit", () => void order.push("quit"));
    t.shell.deliver("tray-menu", { trayId: "main", itemId: "quit" });
    await settle();
    expect(order).toEqual(["flush", "quit"]);
  });
});

async function readLog(fs: MemoryFileStore, canvasId: string) {
  const folder = inCanvas(canvasId, logFolder);
  const names = await fs.list(folder).catch(() => []);
  const lines: { fill: number; doneHours: number }[] = [];
  for (const name of names) {
    const text = (await fs.readText(`${folder}/${name}`)) ?? "";
    for (const line of text.split("\n").filter(Boolean)) lines.push(JSON.parse(line));
  }
  return lines;
}
