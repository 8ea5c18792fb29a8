// The segmented switch: equal choices on a tray, with a cap that slides under the chosen one.
import { createIcon } from "../model/icons";
import type { IconName } from "../model/iconPaths";
import { keepFocusOnPress } from "./keyButton";
import { nameFromTitle } from "./names";

export type SwitchSize = "bar" | "dock" | "card" | "panel";

export interface SwitchChoice<T> {
  value: T;
  icon?: IconName;
  title?: string;
  label?: string;
}

export interface SwitchOptions<T> {
  name: string;
  size: SwitchSize;
  choices: readonly SwitchChoice<T>[];
  value: T;
  onChoose: (value: T) => void;
}

export interface SwitchHandle<T> {
  element: HTMLDivElement;
  /** Shows the value as chosen; a value that is no choice shows none. */
  set(value: T): void;
}

function choiceButton<T>(choice: SwitchChoice<T>, onChoose: (value: T) => void) {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "switch-choice";
  if (choice.title) {
    if (choice.label) button.title = choice.title;
    else nameFromTitle(button, choice.title);
  }
  if (choice.icon) button.append(createIcon(choice.icon));
  if (choice.label) {
    const label = document.createElement("span");
    label.className = "switch-label";
    label.dataset.label = choice.label;
    label.textContent = choice.label;
    button.append(label);
  }
  keepFocusOnPress(button);
  button.addEventListener("click", () => onChoose(choice.value));
  return button;
}

export function SwitchControl<T>(options: SwitchOptions<T>): SwitchHandle<T> {
  const element = document.createElement("div");
  element.className = `switch is-${options.size}`;
  element.setAttribute("role", "group");
  element.setAttribute("aria-label", options.name);
  element.style.setProperty("--switch-count", String(options.choices.length));
  const cap = document.createElement("span");
  cap.className = "switch-cap";
  cap.setAttribute("aria-hidden", "true");
  element.append(cap);
  const buttons = options.choices.map((choice) => choiceButton(choice, options.onChoose));
  element.append(...buttons);

  let shownIndex: number | undefined;
  const set = (value: T) => {
    const index = options.choices.findIndex((choice) => Object.is(choice.value, value));
    if (index === shownIndex) return;
    shownIndex = index;
    buttons.forEach((button, i) => {
      button.classList.toggle("is-active", i === index);
      button.setAttribute("aria-pressed", i === index ? "true" : "false");
    });
    element.classList.toggle("is-unset", index < 0);
    if (index >= 0) element.style.setProperty("--switch-index", String(index));
  };
  set(options.value);
  return { element, set };
}

function activeIndex(switchElement: Element): number {
  const choices = [...switchElement.querySelectorAll(":scope > .switch-choice")];
  return choices.findIndex((choice) => choice.classList.contains("is-active"));
}

function switchesIn(element: Element): Element[] {
  const inside = [...element.querySelectorAll(".switch")];
  return element.classList.contains("switch") ? [element, ...inside] : inside;
}

function prefersReducedMotion(): boolean {
  return (
    typeof window.matchMedia === "function" &&
    window.matchMedia("(prefers-reduced-motion: reduce)").matches
  );
}

/**
 * Before a container's children are replaced by new elements: each new switch whose name was
 * shown at another place slides its cap from the old place to the new one.
 */
export function carrySwitchPositions(container: Element, newElements: readonly Element[]): void {
  if (prefersReducedMotion()) return;
  const before = new Map<string, number>();
  for (const old of container.querySelectorAll(".switch")) {
    const name = old.getAttribute("aria-label");
    if (name !== null) before.set(name, activeIndex(old));
  }
  for (const element of newElements) {
    for (const arriving of switchesIn(element)) {
      const old = before.get(arriving.getAttribute("aria-label") ?? "");
      const now = activeIndex(arriving);
      if (old === undefined || old < 0 || now < 0 || old === now) continue;
      (arriving as HTMLElement).style.setProperty("--switch-from", String(old));
      arriving.classList.add("is-arriving");
      arriving.addEventListener("animationend", () => arriving.classList.remove("is-arriving"), {
        once: true,
      });
    }
  }
}
