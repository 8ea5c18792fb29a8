// Small element makers the reader's views share.
import { keepFocusOnPress } from "../controls/keyButton";
import { createIcon } from "../model/icons";
import type { IconName } from "../model/iconPaths";
import { element as el } from "../controls/element";

export { el };

/**
 * A flat button: its text is its title and label, a press leaves the focus where it was and
 * its click goes no further.
 */
export function flatButton(
  text: string,
  icon: IconName,
  onClick: () => void,
  className = "",
): HTMLButtonElement {
  const button = el("button", `flat-button ${className}`.trim());
  button.type = "button";
  button.title = text;
  button.setAttribute("aria-label", text);
  button.append(createIcon(icon));
  keepFocusOnPress(button);
  button.addEventListener("click", (event) => {
    event.stopPropagation();
    onClick();
  });
  return button;
}

/** A menu item with an icon and a label. */
export function menuItem(label: string, icon: IconName, run: () => void): HTMLButtonElement {
  const item = el("button", "menu-item");
  item.type = "button";
  item.setAttribute("role", "menuitem");
  item.append(createIcon(icon), el("span", "menu-label", label));
  keepFocusOnPress(item);
  item.addEventListener("click", (event) => {
    event.stopPropagation();
    run();
  });
  return item;
}
