// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi, type Mock } from "vitest";
import { createCanvasSwitcher, type SwitcherWorkspace } from "./canvasSwitcher";

interface FakeWorkspace extends SwitcherWorkspace {
  current: { id: string; title: string };
  canvases: { id: string; title: string }[];
  counts: ((n: number) => void)[];
  changed(): void;
  openCanvas: Mock<(id: string) => void>;
  createCanvas: Mock<(name: string) => void>;
  seedSampleCanvas: Mock<(count: number) => void>;
}

function fakeWorkspace(): FakeWorkspace {
  const listeners: (() => void)[] = [];
  const canvases = [
    { id: "a", title: "Home" },
    { id: "b", title: "Books" },
  ];
  const workspace: FakeWorkspace = {
    current: canvases[0]!,
    canvases,
    counts: [],
    onChange: (callback) => listeners.push(callback),
    changed: () => listeners.forEach((listener) => listener()),
    archiveCount: () => new Promise<number>((resolve) => workspace.counts.push(resolve)),
    openCanvas: vi.fn(),
    createCanvas: vi.fn(),
    seedSampleCanvas: vi.fn(),
  };
  return workspace;
}

function build(options = { sampleButton: false, openArchive: vi.fn() }) {
  const workspace = fakeWorkspace();
  const switcher = createCanvasSwitcher(document.body, workspace, options);
  const q = <T extends Element>(selector: string) => document.querySelector<T>(selector)!;
  const key = q<HTMLButtonElement>(".switcher-button");
  const menu = q<HTMLDivElement>(".switcher-menu");
  const field = q<HTMLInputElement>("#switcher-name-field");
  const create = document.querySelector<HTMLButtonElement>("[aria-label='Create canvas']")!;
  const rowNamed = (text: string) =>
    [...document.querySelectorAll<HTMLButtonElement>(".switcher-row")].find(
      (row) => row.textContent === text || row.textContent?.startsWith(text),
    )!;
  return { workspace, switcher, key, menu, field, create, rowNamed, options };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function type(field: HTMLInputElement, text: string): void {
  field.value = text;
  field.dispatchEvent(new Event("input"));
}

function press(target: EventTarget, key: string): void {
  target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
}

afterEach(() => document.body.replaceChildren());

describe("canvas switcher", () => {
  it("shows the open canvas and lists every canvas, marking the open one", () => {
    const { key, workspace } = build();
    expect(key.querySelector(".switcher-name")!.textContent).toBe("Home");
    const rows = [...document.querySelectorAll(".switcher-list .switcher-row")];
    expect(rows.map((row) => row.textContent)).toEqual(["Home", "Books"]);
    expect(rows[0]!.getAttribute("aria-current")).toBe("true");
    expect(rows[0]!.querySelector(".switcher-check")).not.toBeNull();
    workspace.current = workspace.canvases[1]!;
    workspace.changed();
    expect(key.querySelector(".switcher-name")!.textContent).toBe("Books");
  });

  it("shows only the archive count answered for the latest opening, and none for 0", async () => {
    const { key, workspace } = build();
    const count = () => document.querySelector(".switcher-count")!.textContent;
    key.click();
    key.click();
    key.click();
    expect(key.getAttribute("aria-expanded")).toBe("true");
    workspace.counts[1]!(7);
    workspace.counts[0]!(3);
    await settle();
    expect(count()).toBe("7");
    key.click();
    key.click();
    expect(count()).toBe("");
    workspace.counts[2]!(0);
    await settle();
    expect(count()).toBe("");
  });

  it("only closes when the open canvas's row is clicked, and opens another", () => {
    const { key, menu, workspace, rowNamed } = build();
    key.click();
    rowNamed("Home").click();
    expect(menu.hidden).toBe(true);
    expect(workspace.openCanvas).not.toHaveBeenCalled();
    key.click();
    rowNamed("Books").click();
    expect(workspace.openCanvas).toHaveBeenCalledWith("b");
  });

  it("creates only a name that is not blank, trimmed", () => {
    const { key, field, create, workspace, rowNamed, menu } = build();
    key.click();
    rowNamed("New canvas").click();
    expect(create.disabled).toBe(true);
    type(field, "   ");
    expect(create.disabled).toBe(true);
    press(field, "Enter");
    expect(workspace.createCanvas).not.toHaveBeenCalled();
    type(field, "  Trips ");
    expect(create.disabled).toBe(false);
    field.focus();
    press(field, "Enter");
    expect(workspace.createCanvas).toHaveBeenCalledWith("Trips");
    expect(menu.hidden).toBe(true);
    // The hidden field keeps no focus for the canvas's next paste to be aimed at.
    expect(document.activeElement).toBe(document.body);
  });

  it("cancels the form on the first Escape and closes the menu on the second", () => {
    const { key, field, menu, rowNamed } = build();
    key.click();
    rowNamed("New canvas").click();
    const outside = vi.fn();
    document.addEventListener("keydown", outside);
    press(field, "Escape");
    expect(outside).not.toHaveBeenCalled();
    expect(document.querySelector<HTMLElement>(".switcher-create")!.hidden).toBe(true);
    expect(rowNamed("New canvas").hidden).toBe(false);
    expect(menu.hidden).toBe(false);
    press(document.body, "Escape");
    expect(menu.hidden).toBe(true);
    document.removeEventListener("keydown", outside);
  });

  it("closes on a press outside, and opens the archive from its row", () => {
    const { key, menu, rowNamed, options } = build();
    key.click();
    document.body.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    expect(menu.hidden).toBe(true);
    key.click();
    rowNamed("Archive").click();
    expect(options.openArchive).toHaveBeenCalled();
    expect(menu.hidden).toBe(true);
  });

  it("offers the sample canvas only when asked, and leaves out the archive without a panel", () => {
    const { rowNamed, workspace } = build({ sampleButton: true, openArchive: undefined! });
    expect(rowNamed("Archive")).toBeUndefined();
    rowNamed("Sample canvas (800 cards)").click();
    expect(workspace.seedSampleCanvas).toHaveBeenCalledWith(800);
  });
});
