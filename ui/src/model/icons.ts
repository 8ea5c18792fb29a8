// Inline icons and the small icon buttons every panel uses.
import { iconPaths } from "./iconPaths";
import type { IconName } from "./iconPaths";

const svgNamespace = "http://www.w3.org/2000/svg";

/** Lucide's drawing attributes, so that an icon draws right before any stylesheet applies. */
const strokeAttributes: Record<string, string> = {
  fill: "none",
  stroke: "currentColor",
  "stroke-width": "2",
  "stroke-linecap": "round",
  "stroke-linejoin": "round",
};

/** An inline icon (class "icon", 24 × 24 view box) hidden from assistive technology. */
export function createIcon(name: IconName): SVGSVGElement {
  const svg = document.createElementNS(svgNamespace, "svg");
  svg.setAttribute("class", "icon");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("aria-hidden", "true");
  for (const [key, value] of Object.entries(strokeAttributes)) svg.setAttribute(key, value);
  for (const d of iconPaths[name]) {
    const path = document.createElementNS(svgNamespace, "path");
    path.setAttribute("d", d);
    svg.append(path);
  }
  return svg;
}

/** A button holding an icon; pressing it leaves the keyboard focus where it was. */
export function createIconButton(
  title: string,
  icon: IconName,
  onClick: (event: MouseEvent) => void,
): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "close-button";
  button.title = title;
  button.setAttribute("aria-label", title);
  button.append(createIcon(icon));
  button.addEventListener("mousedown", (event) => event.preventDefault());
  button.addEventListener("click", onClick);
  return button;
}

export function createCloseButton(
  title: string,
  onClick: (event: MouseEvent) => void,
): HTMLButtonElement {
  return createIconButton(title, "close", onClick);
}
