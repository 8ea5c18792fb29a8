// Fitting text into canvas boxes: font texts, cutting with an ellipsis and word wrap.
// Text is cut only between whole characters (code points), never inside a surrogate pair,
// and widths are found by binary search, one measurement per step.

/** What the helpers need of a 2D context; tests pass a fake measurer. */
export type TextMeasurer = Pick<CanvasRenderingContext2D, "measureText">;

export const ellipsis = "…";

export function canvasFont(sizePx: number, family: string, weight = 500): string {
  return `${weight} ${sizePx.toFixed(2)}px ${family}`;
}

function widthOf(ctx: TextMeasurer, text: string): number {
  return ctx.measureText(text).width;
}

/** The UTF-16 offsets at which each prefix of 1, 2, ... code points ends. */
function codePointEnds(text: string): number[] {
  const ends: number[] = [];
  let offset = 0;
  for (const ch of text) {
    offset += ch.length;
    ends.push(offset);
  }
  return ends;
}

/** The largest n in [1, count] for which `fits(n)` holds, or 0; `fits` must hold for a prefix of what it holds for. */
function largestFitting(count: number, fits: (n: number) => boolean): number {
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (fits(middle)) low = middle;
    else high = middle - 1;
  }
  return low;
}

/** The text when it fits; else its longest prefix that fits with "…"; else the empty text. */
export function cutToWidth(ctx: TextMeasurer, text: string, maxWidth: number): string {
  if (widthOf(ctx, text) <= maxWidth) return text;
  const ends = codePointEnds(text);
  const cut = (n: number) => text.slice(0, ends[n - 1]).trimEnd() + ellipsis;
  const n = largestFitting(ends.length - 1, (k) => widthOf(ctx, cut(k)) <= maxWidth);
  return n === 0 ? "" : cut(n);
}

/** The longest prefix of a word that fits, never shorter than one character. */
export function fittingPrefix(ctx: TextMeasurer, word: string, maxWidth: number): string {
  const ends = codePointEnds(word);
  if (ends.length === 0) return "";
  const n = largestFitting(
    ends.length,
    (k) => widthOf(ctx, word.slice(0, ends[k - 1])) <= maxWidth,
  );
  return word.slice(0, ends[Math.max(1, n) - 1]);
}

/**
 * Greedy word wrap into at most `maxLines` lines; only the last line can end in "…".
 * A word too wide for a line of its own is broken at the longest prefix that fits.
 */
export function wrapToWidth(
  ctx: TextMeasurer,
  text: string,
  maxWidth: number,
  maxLines: number,
): string[] {
  const words = text.split(" ");
  const lines: string[] = [];
  let current = "";
  let next = 0;
  while (next < words.length) {
    const word = words[next];
    const candidate = current === "" ? word : current + " " + word;
    if (widthOf(ctx, candidate) <= maxWidth) {
      current = candidate;
      next += 1;
      continue;
    }
    if (lines.length >= maxLines - 1) break;
    if (current !== "") {
      lines.push(current);
      current = "";
      continue;
    }
    const prefix = fittingPrefix(ctx, word, maxWidth);
    if (prefix === "") {
      // An empty word (two spaces in a row) that fits nowhere: nothing to break.
      next += 1;
      continue;
    }
    lines.push(prefix);
    words[next] = word.slice(prefix.length);
  }
  const rest = words.slice(next);
  const tail = current === "" ? rest.join(" ") : [current, ...rest].join(" ");
  const last = cutToWidth(ctx, tail, maxWidth);
  if (last !== "" || lines.length === 0) lines.push(last);
  return lines;
}
