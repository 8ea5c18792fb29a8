// The canvas switcher: a key showing the open canvas's title that opens a small menu to
// switch canvases, make a new one by name, and open the open canvas's archive.
import { createKeyButton, keepFocusOnPress } from "../controls";
import { createIcon } from "../model/icons";
import type { IconName } from "../model/iconPaths";

/** How many cards the sample row's canvas holds. */
export const sampleButtonCards = 800;

/** What the switcher reads of and asks of the canvas session. */
export interface SwitcherWorkspace {
  readonly current: { id: string; title: string };
  readonly canvases: readonly { id: string; title: string }[];
  onChange(callback: () => void): void;
  archiveCount(): Promise<number>;
  openCanvas(id: string): unknown;
  createCanvas(name: string): unknown;
  seedSampleCanvas(count: number): unknown;
}

export interface SwitcherOptions {
  sampleButton: boolean;
  /** Opens the archive panel; without it the menu has no archive row. */
  openArchive?: () => void;
}

export interface CanvasSwitcher {
  element: HTMLDivElement;
  isOpen(): boolean;
  close(): void;
}

/** A canvas that fails to open or to be made is reported; the switcher stays usable. */
function reportFailure(work: unknown): void {
  Promise.resolve(work).catch((error: unknown) => console.error(error));
}

function row(label: string, icon: IconName, onClick: () => void): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "switcher-row";
  const text = document.createElement("span");
  text.className = "switcher-row-label";
  text.textContent = label;
  button.append(createIcon(icon), text);
  keepFocusOnPress(button);
  button.addEventListener("click", onClick);
  return button;
}

function section(...children: HTMLElement[]): HTMLDivElement {
  const div = document.createElement("div");
  div.className = "switcher-section";
  div.append(...children);
  return div;
}

function div(className: string): HTMLDivElement {
  const element = document.createElement("div");
  element.className = className;
  return element;
}

function switcherKey(): { key: HTMLButtonElement; name: HTMLSpanElement } {
  const key = document.createElement("button");
  key.type = "button";
  key.className = "key switcher-button";
  key.title = "Switch canvas";
  key.setAttribute("aria-haspopup", "dialog");
  key.setAttribute("aria-expanded", "false");
  const name = document.createElement("span");
  name.className = "switcher-name";
  key.append(createIcon("canvas"), name, createIcon("chevron"));
  keepFocusOnPress(key);
  return { key, name };
}

interface CreateForm {
  form: HTMLDivElement;
  newRow: HTMLButtonElement;
  hide(): void;
}

function createForm(onCreate: (name: string) => void): CreateForm {
  const form = div("switcher-create");
  form.hidden = true;
  const label = document.createElement("label");
  label.className = "switcher-create-label";
  label.htmlFor = "switcher-name-field";
  label.textContent = "Canvas name";
  const field = document.createElement("input");
  field.type = "text";
  field.id = "switcher-name-field";
  field.className = "switcher-name-field";
  field.autocomplete = "off";
  field.spellcheck = false;
  const actions = div("switcher-create-actions");
  const cancel = document.createElement("button");
  cancel.type = "button";
  cancel.className = "flat";
  cancel.textContent = "Cancel";
  keepFocusOnPress(cancel);
  const create = createKeyButton({ kind: "primary", label: "Create", title: "Create canvas" });
  actions.append(cancel, create);
  form.append(label, field, actions);
  const newRow = row("New canvas", "plus", () => {
    newRow.hidden = true;
    form.hidden = false;
    field.value = "";
    create.disabled = true;
    field.focus();
  });
  const hide = () => {
    form.hidden = true;
    newRow.hidden = false;
  };
  const back = () => {
    hide();
    newRow.focus();
  };
  const submit = () => {
    const name = field.value.trim();
    if (name !== "") onCreate(name);
  };
  field.addEventListener("input", () => (create.disabled = field.value.trim() === ""));
  for (const type of ["keydown", "keyup", "keypress"]) {
    field.addEventListener(type, (event) => event.stopPropagation());
  }
  field.addEventListener("keydown", (event) => {
    if (event.key === "Enter") submit();
    else if (event.key === "Escape") back();
  });
  cancel.addEventListener("click", back);
  create.addEventListener("click", submit);
  return { form, newRow, hide };
}

export function createCanvasSwitcher(
  container: HTMLElement,
  workspace: SwitcherWorkspace,
  options: SwitcherOptions,
): CanvasSwitcher {
  const root = div("switcher");
  const { key, name } = switcherKey();
  const menu = div("switcher-menu");
  menu.setAttribute("role", "dialog");
  menu.setAttribute("aria-label", "Canvases");
  menu.hidden = true;
  const head = div("switcher-head");
  head.textContent = "Canvases";
  const list = div("switcher-list");
  menu.append(head, list);
  let countRequests = 0;
  const count = document.createElement("span");
  count.className = "switcher-count";

  const close = () => {
    // WebKit keeps the caret of a field hidden with the focus in it, and aims the next paste
    // or copy there: the name field gives the focus up before the menu hides it.
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && menu.contains(focused)) focused.blur();
    menu.hidden = true;
    creating.hide();
    key.classList.remove("is-active");
    key.setAttribute("aria-expanded", "false");
  };
  const act = (then: () => void) => () => {
    close();
    then();
  };
  const openArchive = options.openArchive;
  if (openArchive) {
    const archive = row("Archive", "archive", act(openArchive));
    archive.classList.add("is-quiet");
    archive.append(count, createIcon("right"));
    menu.append(section(archive));
  }
  const creating = createForm((title) => act(() => reportFailure(workspace.createCanvas(title)))());
  menu.append(section(creating.newRow, creating.form));
  if (options.sampleButton) {
    const sample = row(
      `Sample canvas (${sampleButtonCards} cards)`,
      "grid",
      act(() => reportFailure(workspace.seedSampleCanvas(sampleButtonCards))),
    );
    sample.classList.add("is-quiet");
    menu.append(section(sample));
  }

  const render = () => {
    const current = workspace.current;
    name.textContent = current.title;
    list.replaceChildren(
      ...workspace.canvases.map((canvas) => {
        const isCurrent = canvas.id === current.id;
        const button = row(
          canvas.title,
          "canvas",
          act(() => {
            if (!isCurrent) reportFailure(workspace.openCanvas(canvas.id));
          }),
        );
        if (isCurrent) {
          button.classList.add("is-current");
          button.setAttribute("aria-current", "true");
          const check = createIcon("check");
          check.classList.add("switcher-check");
          button.append(check);
        }
        return button;
      }),
    );
  };

  const open = () => {
    menu.hidden = false;
    creating.hide();
    key.classList.add("is-active");
    key.setAttribute("aria-expanded", "true");
    count.textContent = "";
    if (openArchive) showArchiveCount();
    list.querySelector(".is-current")?.scrollIntoView({ block: "nearest" });
  };

  const showArchiveCount = () => {
    const request = ++countRequests;
    workspace.archiveCount().then(
      (n) => {
        if (request === countRequests && n > 0) count.textContent = String(n);
      },
      (error: unknown) => console.error(error),
    );
  };

  key.addEventListener("click", () => (menu.hidden ? open() : close()));
  document.addEventListener("keydown", (event) => {
    if (!menu.hidden && event.key === "Escape") close();
  });
  document.addEventListener("pointerdown", (event) => {
    if (!menu.hidden && !root.contains(event.target as Node)) close();
  });
  workspace.onChange(render);
  root.append(key, menu);
  container.append(root);
  render();
  return { element: root, isOpen: () => !menu.hidden, close };
}
