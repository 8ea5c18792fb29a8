// Sizes a single text (an hours figure) to fill a box. Each element's text is measured once
// at a large font size; later boxes only rescale that measurement.

/** Font size at which a text is measured, in px. */
const measuringFontPx = 100;
/** Shares of the box the text may fill across and down. */
const widthShare = 0.8;
const heightShare = 0.7;
/** Smallest font size given, in px, however small the box. */
const minFittedFontPx = 12;

interface Measured {
  text: string;
  /** Laid-out width and height per pixel of font size. */
  widthPerPx: number;
  heightPerPx: number;
}

const measured = new WeakMap<HTMLElement, Measured>();

/** The font size that fills the box with a text of the given size per pixel of font. */
export function fittedFontPx(
  widthPerPx: number,
  heightPerPx: number,
  maxWidthPx: number,
  maxHeightPx: number,
): number {
  const byWidth = (widthShare * maxWidthPx) / widthPerPx;
  const byHeight = (heightShare * maxHeightPx) / heightPerPx;
  return Math.max(minFittedFontPx, Math.min(byWidth, byHeight));
}

export function fitTextToBox(
  element: HTMLElement,
  text: string,
  maxWidthPx: number,
  maxHeightPx: number,
): void {
  let entry = measured.get(element);
  if (entry === undefined || entry.text !== text) {
    const previousSize = element.style.fontSize;
    element.textContent = text;
    element.style.fontSize = `${measuringFontPx}px`;
    const box = element.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0) {
      // Not laid out (hidden): keep the size it had, and measure again when next asked.
      element.style.fontSize = previousSize;
      measured.delete(element);
      return;
    }
    entry = {
      text,
      widthPerPx: box.width / measuringFontPx,
      heightPerPx: box.height / measuringFontPx,
    };
    measured.set(element, entry);
  }
  const size = fittedFontPx(entry.widthPerPx, entry.heightPerPx, maxWidthPx, maxHeightPx);
  element.style.fontSize = `${size}px`;
}
