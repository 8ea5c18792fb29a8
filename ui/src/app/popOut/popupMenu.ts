// A small menu of a popped-out window, opened at a point and kept inside the window.
import { createIcon } from "../../model/icons";
import type { IconName } from "../../model/iconPaths";

export interface PopupItem {
  label: string;
  icon: IconName;
  run(): void;
}

interface Size {
  width: number;
  height: number;
}

/**
 * How many rows the menu's items stand in: all in one column when they fit the window's
 * height, else in as few columns as make them fit, the rows shared out evenly among them.
 */
export function menuRows(
  count: number,
  itemHeight: number,
  frameHeight: number,
  roomHeight: number,
): number {
  if (count <= 0 || count * itemHeight + frameHeight <= roomHeight) return count;
  const fitting = Math.max(1, Math.floor((roomHeight - frameHeight) / Math.max(1, itemHeight)));
  const columns = Math.ceil(count / fitting);
  return Math.ceil(count / columns);
}

/**
 * Where the menu stands: below the point when it fits there, else above `flipAt` (where its
 * bottom edge goes when it opens upwards), else pushed up as far as it needs; always pushed left
 * as far as it needs, and never past the window's left or top edge.
 */
export function menuPlace(
  point: { x: number; y: number },
  flipAt: number,
  menu: Size,
  room: Size,
): { left: number; top: number } {
  const left = Math.max(0, Math.min(point.x, room.width - menu.width));
  let top = point.y;
  if (point.y + menu.height > room.height) {
    top = flipAt - menu.height >= 0 ? flipAt - menu.height : room.height - menu.height;
  }
  return { left, top: Math.max(0, top) };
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
   * Opens the menu at the point, inside the window, every item in sight: a window too short
   * for one column of items gets them in columns side by side (a flat card's window is a
   * fraction of the menu's height). `flipAt` is where its bottom edge goes when it opens upwards.
   */
  open(point: { x: number; y: number }, items: readonly PopupItem[], flipAt = point.y): void {
    const buttons = items.map((item) => this.button(item));
    this.element.replaceChildren(...buttons);
    this.element.classList.remove("is-columns");
    this.element.style.removeProperty("grid-template-rows");
    this.element.hidden = false;
    this.element.scrollTop = 0;
    const room = { width: this.root.clientWidth, height: this.root.clientHeight };
    const itemHeight = Math.max(0, ...buttons.map((button) => button.offsetHeight));
    // Measured from the whole content, since the style sheet holds the box to the window.
    const menu = this.element;
    const frameHeight =
      menu.scrollHeight - buttons.length * itemHeight + (menu.offsetHeight - menu.clientHeight);
    const rows = menuRows(buttons.length, itemHeight, frameHeight, room.height);
    if (rows < buttons.length) {
      this.element.classList.add("is-columns");
      this.element.style.gridTemplateRows = `repeat(${rows}, auto)`;
    }
    const size = { width: this.element.offsetWidth, height: this.element.offsetHeight };
    const { left, top } = menuPlace(point, flipAt, size, room);
    this.element.style.left = `${left}px`;
    this.element.style.top = `${top}px`;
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
