// The page's one tooltip, which replaces the browser's own: every `title` attribute is
// turned into it, and views register richer texts with `setTooltip`.
import { placeTooltip, type Box, type TooltipSide } from "./tooltipPlacement";

export type TooltipContent = string | { heading?: string; lines: readonly string[] };
export type TooltipText = TooltipContent | (() => TooltipContent);

interface Registered {
  text: TooltipText;
  side: TooltipSide;
  beside?: Element;
}

/** Rest time on an element before its tooltip shows, in ms. */
const showDelayMs = 500;
/** A tooltip shows at once within this time of the last one hiding (moving along a row of keys). */
const quickShowWindowMs = 400;

const registry = new WeakMap<Element, Registered>();

let tooltip: HTMLDivElement | null = null;
let underPointer: Element | null = null;
let shownFor: Element | null = null;
let showTimer: ReturnType<typeof setTimeout> | null = null;
let lastHiddenAt = -Infinity;
let started = false;

export function setTooltip(
  element: Element,
  text: TooltipText,
  side: TooltipSide = "top",
  beside?: Element,
): void {
  registry.set(element, { text, side, beside });
  element.setAttribute("data-tooltip", "");
}

function tooltipElement(): HTMLDivElement {
  if (tooltip === null) {
    tooltip = document.createElement("div");
    tooltip.className = "tooltip";
    tooltip.id = "tooltip";
    tooltip.setAttribute("role", "tooltip");
  }
  return tooltip;
}

/** Elements that name themselves: an own accessible name, a form field, or visible text. */
function hasOwnName(element: Element): boolean {
  const html = element as HTMLElement;
  if (element.hasAttribute("aria-labelledby")) return true;
  if (element.hasAttribute("aria-label") && html.dataset?.tooltipNames === undefined) return true;
  if (element instanceof HTMLInputElement || element instanceof HTMLSelectElement) return true;
  if (element instanceof HTMLTextAreaElement) return true;
  return (element.textContent ?? "").trim() !== "";
}

/** Turns an element's `title` into its tooltip text and, unless it names itself, its label. */
function convertTitle(element: Element): void {
  const title = element.getAttribute("title");
  if (title === null) return;
  element.removeAttribute("title");
  const html = element as HTMLElement;
  if (title === "") {
    if (!registry.has(element)) element.removeAttribute("data-tooltip");
    return;
  }
  element.setAttribute("data-tooltip", title);
  if (html.dataset.tooltipNames !== undefined) {
    element.setAttribute("aria-label", title);
  } else if (!hasOwnName(element)) {
    element.setAttribute("aria-label", title);
    html.dataset.tooltipNames = "";
  }
}

function convertTree(root: Element): void {
  if (root.hasAttribute("title")) convertTitle(root);
  for (const element of root.querySelectorAll("[title]")) convertTitle(element);
}

function contentOf(element: Element): { heading?: string; lines: string[] } | undefined {
  const registered = registry.get(element);
  let text: TooltipContent =
    registered !== undefined
      ? typeof registered.text === "function"
        ? registered.text()
        : registered.text
      : (element.getAttribute("data-tooltip") ?? "");
  if (typeof text === "string") text = { lines: text === "" ? [] : [text] };
  const lines = text.lines.filter((line) => line !== "");
  const heading = text.heading ? text.heading : undefined;
  if (heading === undefined && lines.length === 0) return undefined;
  return { heading, lines };
}

function boxOf(element: Element, beside: Element | undefined): Box {
  const own = element.getBoundingClientRect();
  if (beside === undefined) return own;
  const across = beside.getBoundingClientRect();
  return { left: across.left, width: across.width, top: own.top, height: own.height };
}

function hideOnMoveOutside(event: PointerEvent): void {
  if (shownFor !== null && !(event.target instanceof Node && shownFor.contains(event.target))) {
    hideTooltip();
  }
}

const hideOnEvent = () => hideTooltip();

function listenWhileShown(on: boolean): void {
  const method = on ? "addEventListener" : "removeEventListener";
  document[method]("pointermove", hideOnMoveOutside as EventListener, true);
  document[method]("keydown", hideOnEvent, true);
  document[method]("scroll", hideOnEvent, true);
  document[method]("wheel", hideOnEvent, true);
}

export function showTooltip(element: Element): void {
  if (!element.isConnected) return;
  const content = contentOf(element);
  if (content === undefined) return;
  hideTooltip();
  const box = tooltipElement();
  box.replaceChildren();
  if (content.heading !== undefined) {
    const heading = document.createElement("div");
    heading.className = "tooltip-heading";
    heading.textContent = content.heading;
    box.append(heading);
  }
  for (const line of content.lines) {
    const row = document.createElement("div");
    row.className = "tooltip-line";
    row.textContent = line;
    box.append(row);
  }
  box.classList.toggle("has-heading", content.heading !== undefined);
  box.classList.remove("is-shown");
  document.body.append(box);
  const size = box.getBoundingClientRect();
  const registered = registry.get(element);
  const placement = placeTooltip(
    boxOf(element, registered?.beside),
    { width: size.width, height: size.height },
    { width: window.innerWidth, height: window.innerHeight },
    registered?.side ?? "top",
  );
  box.dataset.side = placement.side;
  box.style.left = `${Math.round(placement.x)}px`;
  box.style.top = `${Math.round(placement.y)}px`;
  // Lay out the hidden state first, so that the tooltip fades in from its offset.
  void box.offsetWidth;
  box.classList.add("is-shown");
  element.setAttribute("aria-describedby", "tooltip");
  shownFor = element;
  listenWhileShown(true);
}

export function hideTooltip(): void {
  if (showTimer !== null) {
    clearTimeout(showTimer);
    showTimer = null;
  }
  if (shownFor === null) return;
  shownFor.removeAttribute("aria-describedby");
  lastHiddenAt = performance.now();
  tooltip?.classList.remove("is-shown");
  listenWhileShown(false);
  shownFor = null;
}

function tooltipTarget(target: EventTarget | null): Element | null {
  return target instanceof Element ? target.closest("[data-tooltip]") : null;
}

function onPointerOver(event: PointerEvent): void {
  const target = tooltipTarget(event.target);
  if (target === underPointer) return;
  hideTooltip();
  underPointer = target;
  if (target === null || event.pointerType === "touch") return;
  if (performance.now() - lastHiddenAt < quickShowWindowMs) {
    showTooltip(target);
  } else {
    showTimer = setTimeout(() => {
      showTimer = null;
      showTooltip(target);
    }, showDelayMs);
  }
}

function onPointerOut(event: PointerEvent): void {
  if (event.relatedTarget !== null) return;
  hideTooltip();
  underPointer = null;
}

function showsKeyboardFocus(element: Element): boolean {
  try {
    return element.matches(":focus-visible");
  } catch {
    return false;
  }
}

function onFocusIn(event: FocusEvent): void {
  if (!(event.target instanceof Element) || !showsKeyboardFocus(event.target)) return;
  const target = tooltipTarget(event.target);
  if (target !== null) showTooltip(target);
}

/** Installs the page's tooltip once, before any view is built. */
export function startTooltips(): void {
  if (started) return;
  started = true;
  convertTree(document.documentElement);
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === "attributes" && record.target instanceof Element) {
        convertTitle(record.target);
      }
      for (const node of record.addedNodes) if (node instanceof Element) convertTree(node);
    }
  }).observe(document.documentElement, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ["title"],
  });
  document.addEventListener("pointerover", onPointerOver, true);
  document.addEventListener("pointerout", onPointerOut, true);
  document.addEventListener("focusin", onFocusIn, true);
  document.addEventListener("pointerdown", hideOnEvent, true);
  document.addEventListener("focusout", hideOnEvent, true);
}
