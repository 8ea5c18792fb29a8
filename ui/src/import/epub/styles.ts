// The publisher's italic, bold, large and hidden classes, read from a book's stylesheets so
// that a chapter keeps that emphasis once it is shown with the reader's own typography.
import type { MarkupElement } from "./markup";

export interface ClassStyle {
  italic?: true;
  bold?: true;
  large?: true;
  hidden?: true;
}

export type ClassStyles = ReadonlyMap<string, ClassStyle>;

/** Smallest em, rem or percent/100 font size that counts as large. */
export const largeFontRatio = 1.25;
/** Smallest numeric font weight that counts as bold. */
export const boldWeight = 600;

const largeSizes = new Set(["large", "x-large", "xx-large", "xxx-large", "larger"]);
const oneClassSelector = /^(?:[a-z][a-z0-9]*)?\.([A-Za-z0-9_-]+)$/;
// A number's digits before and after its point are told apart by the point itself, so that a
// long run of digits is tried once rather than split at every place.
const relativeSize = /^(\d+(?:\.\d+)?|\.\d+)(em|rem|%)$/;

/** The stylesheet without its comments; one left open runs to the end. */
function withoutComments(sheet: string): string {
  const kept: string[] = [];
  let at = 0;
  for (let open = sheet.indexOf("/*"); open !== -1; open = sheet.indexOf("/*", at)) {
    kept.push(sheet.slice(at, open));
    const close = sheet.indexOf("*/", open + 2);
    if (close === -1) return kept.join("");
    at = close + 2;
  }
  kept.push(sheet.slice(at));
  return kept.join("");
}

interface PlainRule {
  selectors: string;
  declarations: string;
}

/**
 * The rules whose block holds no other block, in one pass over the sheet: each "{" that the
 * next brace closes, its selectors the text since the brace before it. A rule inside an at-rule
 * block is one of them, the at-rule itself is not; a brace left open holds no rule.
 */
function plainRules(css: string): PlainRule[] {
  const rules: PlainRule[] = [];
  let sinceBrace = 0;
  let selectorsFrom = 0;
  let open = -1;
  for (let at = 0; at < css.length; at++) {
    const c = css[at];
    if (c !== "{" && c !== "}") continue;
    if (c === "{") {
      selectorsFrom = sinceBrace;
      open = at;
    } else if (open !== -1) {
      rules.push({
        selectors: css.slice(selectorsFrom, open),
        declarations: css.slice(open + 1, at),
      });
      open = -1;
    }
    sinceBrace = at + 1;
  }
  return rules;
}

function declarationFlags(declarations: string): ClassStyle {
  const flags: ClassStyle = {};
  for (const declaration of declarations.split(";")) {
    const colon = declaration.indexOf(":");
    if (colon === -1) continue;
    const property = declaration.slice(0, colon).trim().toLowerCase();
    const value = declaration
      .slice(colon + 1)
      .replace(/!important/i, "")
      .trim()
      .toLowerCase();
    if (property === "font-style" && (value === "italic" || value === "oblique")) {
      flags.italic = true;
    } else if (property === "font-weight" && isBoldWeight(value)) {
      flags.bold = true;
    } else if (property === "font-size" && isLargeSize(value)) {
      flags.large = true;
    } else if (property === "display" && value === "none") {
      flags.hidden = true;
    }
  }
  return flags;
}

function isBoldWeight(value: string): boolean {
  if (value === "bold" || value === "bolder") return true;
  return /^\d+$/.test(value) && Number(value) >= boldWeight;
}

function isLargeSize(value: string): boolean {
  if (largeSizes.has(value)) return true;
  const match = relativeSize.exec(value);
  if (!match) return false;
  const ratio = match[2] === "%" ? Number(match[1]) / 100 : Number(match[1]);
  return ratio >= largeFontRatio;
}

/** Class name → the flags its rules set; rules inside at-rule blocks count as plain rules. */
export function classStyles(sheets: readonly string[]): Map<string, ClassStyle> {
  const styles = new Map<string, ClassStyle>();
  for (const sheet of sheets) {
    for (const { selectors, declarations } of plainRules(withoutComments(sheet))) {
      const flags = declarationFlags(declarations);
      if (Object.keys(flags).length === 0) continue;
      for (const selector of selectors.split(",")) {
        const name = oneClassSelector.exec(selector.trim())?.[1];
        if (name !== undefined) styles.set(name, { ...styles.get(name), ...flags });
      }
    }
  }
  return styles;
}

/**
 * Most classes of an element that are read. Publishers name a few; a list of millions would
 * otherwise be split each time an element's look is asked for.
 */
export const maxClassNames = 32;

/** The classes of an element, the first `maxClassNames` of them. */
export function classesOf(element: MarkupElement): string[] {
  const names: string[] = [];
  for (const [name] of (element.attributes.class ?? "").matchAll(/\S+/g)) {
    names.push(name);
    if (names.length === maxClassNames) break;
  }
  return names;
}

/** The union of the flags of an element's classes. */
export function elementStyle(element: MarkupElement, styles: ClassStyles): ClassStyle {
  if (styles.size === 0) return {};
  const union: ClassStyle = {};
  for (const name of classesOf(element)) Object.assign(union, styles.get(name));
  return union;
}
