// Parts from the start marks an importer finds (outline entries, chapter starts).
import type { Basis } from "./card";

export interface UnitMark {
  title: string;
  /** A position in the material: a page index, a word index or a second. */
  start: number;
  section?: string;
}

export interface MarkedPart {
  title: string;
  basis: Basis;
  section?: string;
}

/** Smallest span worth its own part, in words; shorter spans join the next part. */
const minPartWords = 40;

/** Smallest span worth its own part, in pages. */
const minPartPages = 1;

function isLargeEnough(basis: Basis): boolean {
  switch (basis.measure) {
    case "words":
      return basis.count >= minPartWords;
    case "pages":
      return basis.count >= minPartPages;
    case "duration":
      return basis.seconds > 0;
  }
}

/** The marks inside the material, by start; of marks with equal starts only the first. */
function usedMarks(marks: readonly UnitMark[], total: number): UnitMark[] {
  const inside = marks.filter((m) => Number.isFinite(m.start) && m.start >= 0 && m.start < total);
  const sorted = [...inside].sort((a, b) => a.start - b.start);
  return sorted.filter((mark, i) => i === 0 || mark.start !== sorted[i - 1].start);
}

/**
 * Parts from start marks: each mark's span runs to the next mark or the end; spans that
 * cannot be measured or are too small carry over into the next mark's part.
 */
export function unitsFromMarks(
  marks: readonly UnitMark[],
  total: number,
  measure: (from: number, to: number) => Basis | undefined,
): MarkedPart[] {
  const used = usedMarks(marks, total);
  const parts: MarkedPart[] = [];
  let carriedStart: number | undefined;
  used.forEach((mark, i) => {
    const from = carriedStart ?? mark.start;
    const to = i + 1 < used.length ? used[i + 1].start : total;
    const basis = measure(from, to);
    if (!basis || !isLargeEnough(basis)) {
      carriedStart = from;
      return;
    }
    carriedStart = undefined;
    const title = mark.title.trim() || `Unit ${parts.length + 1}`;
    const part: MarkedPart = { title, basis };
    if (mark.section !== undefined) part.section = mark.section;
    parts.push(part);
  });
  return parts;
}
