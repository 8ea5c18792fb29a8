// A small menu of a popped-out window, opened at a point and kept inside the window.
import { createIcon } from "../../model/icons";
import type { IconName } from "../../model/iconPaths";

export interface PopupItem {
  label: string;
  icon: IconName;
  run(): void;
}

export class PopupMenu {
  readonly element = document.createElement("div");

  constructor(private readonly root: HTMLElement) {
    this.element.className = "menu popup-menu";
    this.element.setAttribute("role", "menu");
    this.element.hidden = true;
    root.append(this.element);
    window.addEventListener(
      "pointerdown",
      (event) => {
        if (!this.element.contains(event.target as Node)) this.close();
      },
      true,
    );
    window.addEventListener("keydown", (event) => {
      if (event.key === "Escape") this.close();
    });
    window.addEventListener("blur", () => this.close());
  }

  get isOpen(): boolean {
    return !this.element.hidden;
  }

  /**
   * Opens the menu at the point, kept inside the window: the style sheet holds it to the
   * window's size (scrolling when the window is shorter than the menu), and it is pushed left,
   * and up, as far as it needs to fit.
   */
  open(point: { x: number; y: number }, items: readonly PopupItem[]): void {
    this.element.replaceChildren(...items.map((item) => this.button(item)));
    this.element.hidden = false;
    this.element.scrollTop = 0;
    const across = this.root.clientWidth - this.element.offsetWidth;
    const down = this.root.clientHeight - this.element.offsetHeight;
    this.element.style.left = `${Math.max(0, Math.min(point.x, across))}px`;
    this.element.style.top = `${Math.max(0, Math.min(point.y, down))}px`;
  }

  close(): void {
    this.element.hidden = true;
  }

  private button(item: PopupItem): HTMLButtonElement {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "menu-item";
    button.setAttribute("role", "menuitem");
    const label = document.createElement("span");
    label.textContent = item.label;
    button.append(createIcon(item.icon), label);
    button.addEventListener("click", () => {
      this.close();
      item.run();
    });
    return button;
  }
}
