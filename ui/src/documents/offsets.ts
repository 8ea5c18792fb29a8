// Where an element lies in a scroller's content, by offsets rather than by the screen, so
// that a moving strip or a transform does not change what is measured.

/** The element's top measured from the top of the scroller's content. */
export function offsetWithin(element: HTMLElement, scroller: HTMLElement): number {
  let top = 0;
  let node: HTMLElement | null = element;
  const scrollerParent = scroller.offsetParent;
  while (node !== null && node !== scroller) {
    if (node === scrollerParent) return top - scroller.offsetTop;
    top += node.offsetTop;
    node = node.offsetParent as HTMLElement | null;
  }
  return top;
}

/**
 * The index of the last of `count` ascending values (read by `valueAt`) that is not greater
 * than the limit, found by halving the range; -1 when none is.
 */
export function lastIndexAtOrBelow(
  count: number,
  valueAt: (index: number) => number,
  limit: number,
): number {
  let low = 0;
  let high = count - 1;
  let found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (valueAt(middle) <= limit) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}
