// The main window's title bar: the product's mark and name, the switch between the canvas
// and the Progress page, a note that an update is ready, and the feedback and settings tools.
import { SwitchControl, keepFocusOnPress, type SwitchHandle } from "../controls";
import { createIcon, createIconButton } from "../model/icons";
import type { IconName } from "../model/iconPaths";
import { productName } from "../model/identity";
import { shortcutText } from "../controls/shortcutText";
import { addWindowFrame, type FrameWindow } from "./windowFrame";

export type Place = "canvas" | "progress";

export const placeChoices: readonly { value: Place; label: string }[] = Object.freeze([
  { value: "canvas", label: "Canvas" },
  { value: "progress", label: "Progress" },
]);

/** The image of the product's mark, served beside the index page. */
export const markAddress = "/trel.svg";

/**
 * What the title bar calls. A tool is built only when its hook is given, so that a part of
 * the app that does not exist yet shows no control that would do nothing.
 */
export interface TitleBarHooks {
  showPlace?(place: Place): void;
  openSettings?(): void;
  openFeedback?(): void;
  installUpdate?(): void;
  /** Where the page draws the window's frame: the bar gets the window buttons and moves it. */
  window?: FrameWindow;
}

export interface TitleBar {
  element: HTMLElement;
  setPlace(place: Place): void;
  setUpdateNote(text?: string, title?: string): void;
}

function titleBarTool(text: string, icon: IconName, onClick: () => void): HTMLButtonElement {
  const button = createIconButton(text, icon, onClick);
  button.className = "flat title-bar-tool";
  return button;
}

function markAndName(): HTMLElement[] {
  const mark = document.createElement("img");
  mark.className = "title-bar-mark";
  mark.src = markAddress;
  mark.alt = "";
  mark.draggable = false;
  const name = document.createElement("span");
  name.className = "title-bar-name";
  name.textContent = productName;
  const space = document.createElement("div");
  space.className = "title-bar-space";
  return [mark, name, space];
}

function updateNote(install: () => void): HTMLButtonElement {
  const note = document.createElement("button");
  note.type = "button";
  note.className = "flat title-bar-update";
  note.hidden = true;
  const text = document.createElement("span");
  note.append(createIcon("rotate"), text);
  keepFocusOnPress(note);
  note.addEventListener("click", install);
  return note;
}

export function createTitleBar(root: HTMLElement, hooks: TitleBarHooks): TitleBar {
  const bar = document.createElement("header");
  bar.className = "title-bar";
  const plainParts = markAndName();
  bar.append(...plainParts);
  let places: SwitchHandle<Place> | undefined;
  if (hooks.showPlace) {
    const showPlace = hooks.showPlace;
    places = SwitchControl<Place>({
      name: "Place",
      size: "bar",
      choices: placeChoices,
      value: "canvas",
      onChoose: (place) => showPlace(place),
    });
    places.element.classList.add("title-bar-places");
    bar.append(places.element);
  }
  const tools = document.createElement("div");
  tools.className = "title-bar-tools";
  const divider = document.createElement("span");
  divider.className = "title-bar-divider";
  divider.hidden = true;
  const install = hooks.installUpdate;
  const note = install ? updateNote(install) : undefined;
  if (note) tools.append(note, divider);
  if (hooks.openFeedback)
    tools.append(titleBarTool("Send feedback", "megaphone", hooks.openFeedback));
  if (hooks.openSettings) {
    const title = `Settings (${shortcutText(["Mod", ","])})`;
    tools.append(titleBarTool(title, "gear", hooks.openSettings));
  }
  bar.append(tools);
  if (hooks.window) addWindowFrame(bar, [bar, ...plainParts], hooks.window);
  root.append(bar);
  return {
    element: bar,
    setPlace: (place) => places?.set(place),
    setUpdateNote(text, title) {
      if (note === undefined) return;
      const shown = Boolean(text);
      note.hidden = !shown;
      divider.hidden = !shown;
      note.lastElementChild!.textContent = text ?? "";
      note.title = shown ? (title ?? "") : "";
    },
  };
}
