// Whether the focused control draws the app's focus ring, read in the page from its computed
// style: the browser tests (Chromium) and the whole-application tests (WebKitGTK) both ask it,
// as the two engines decide differently when a focus shows its ring. The function runs in the
// page by itself, so it refers to nothing outside it.

/** The focused control, and whether it or the field box it is drawn in shows the ring. */
export interface Focused {
  control: string;
  ringed: boolean;
}

/**
 * Reads the focused control's ring from its computed style; null when no control Tab stops at
 * has the focus. A ring is an outline of two pixels or more, or a ring of box shadow, in the
 * theme's selection colour; the browser's own ring ("outline: auto") does not count, as
 * WebKitGTK does not draw it.
 */
export function readFocusRing(): Focused | null {
  const focused = document.activeElement;
  if (!(focused instanceof HTMLElement) || focused === document.body) return null;
  // A dialog or a scroll area that holds the focus as it opens is no control: Tab passes it.
  if (focused.tabIndex < 0) return null;
  const colourOf = (name: string) => {
    const probe = document.createElement("span");
    probe.style.color = `var(${name})`;
    document.body.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  };
  const ringColours = [colourOf("--selection-soft"), colourOf("--selection")];
  const drawsRing = (element: Element) => {
    const style = getComputedStyle(element);
    const outlined =
      style.outlineStyle !== "none" &&
      style.outlineStyle !== "auto" &&
      parseFloat(style.outlineWidth) >= 2 &&
      ringColours.includes(style.outlineColor);
    // A ring of shadow: no offset, no blur, a spread of two pixels or more.
    const shadowRing = style.boxShadow.split(/,(?![^(]*\))/).some((layer) => {
      const colour = /rgba?\([^)]*\)/.exec(layer)?.[0] ?? "";
      const [x, y, blur, spread] = (layer.replace(colour, "").match(/-?[\d.]+px/g) ?? []).map(
        parseFloat,
      );
      return ringColours.includes(colour) && x === 0 && y === 0 && blur === 0 && spread >= 2;
    });
    return outlined || shadowRing;
  };
  // A field may be drawn as a box around it (the search box is its whole panel).
  const boxes = [focused, focused.parentElement, focused.parentElement?.parentElement];
  const name = focused.getAttribute("aria-label") ?? focused.textContent ?? "";
  return {
    control: `${focused.tagName.toLowerCase()}.${focused.classList[0] ?? ""} "${name.trim().slice(0, 30)}"`,
    ringed: boxes.some((box) => box instanceof Element && drawsRing(box)),
  };
}
