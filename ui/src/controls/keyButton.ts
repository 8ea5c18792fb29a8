// The key-style button every view uses, and its pressed state.
import { createIcon } from "../model/icons";
import type { IconName } from "../model/iconPaths";
import { nameFromTitle } from "./names";

export interface KeyButtonOptions {
  title?: string;
  label?: string;
  icon?: IconName;
  kind?: "primary";
  /** `card` makes the small key used on and beside cards. */
  size?: "card";
  badge?: string;
  active?: boolean;
  onClick?: (event: MouseEvent) => void;
}

/** Keeps the keyboard focus where it is when a control is pressed with the pointer. */
export function keepFocusOnPress(element: HTMLElement): void {
  element.addEventListener("mousedown", (event) => event.preventDefault());
}

export function createKeyButton(options: KeyButtonOptions): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "key";
  if (options.kind === "primary") button.classList.add("is-primary");
  if (options.size === "card") button.classList.add("is-small");
  if (options.title) nameFromTitle(button, options.title);
  if (options.icon) button.append(createIcon(options.icon));
  if (options.label) {
    const label = document.createElement("span");
    label.textContent = options.label;
    button.append(label);
  } else {
    button.classList.add("is-icon");
  }
  if (options.badge !== undefined) {
    const badge = document.createElement("span");
    badge.className = "key-badge";
    badge.textContent = options.badge;
    button.append(badge);
  }
  if (options.active !== undefined) setKeyPressed(button, options.active);
  keepFocusOnPress(button);
  const onClick = options.onClick;
  if (onClick) button.addEventListener("click", (event) => onClick(event));
  return button;
}

export function setKeyPressed(key: HTMLElement, pressed: boolean): void {
  key.classList.toggle("is-active", pressed);
  key.setAttribute("aria-pressed", pressed ? "true" : "false");
}
