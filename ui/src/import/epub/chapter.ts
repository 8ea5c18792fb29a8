// One book chapter's XHTML as the Markdown tree the application renders, counting its words
// and noting at which word each element id falls, so that measuring a book and placing a
// reader in it use the same counts.
import type { Root } from "mdast";
import { countWords } from "../../model/markdownText";
import { bookLinkHref } from "../markdown/bookLinks";
import {
  childElements,
  firstElement,
  folderOf,
  listsWord,
  parseMarkup,
  resolveBookAddress,
  textContent,
  type MarkupBudget,
  type MarkupElement,
  type MarkupNode,
} from "./markup";
import { classesOf, elementStyle, type ClassStyle, type ClassStyles } from "./styles";

/** A node of the chapter tree: the Markdown node types the renderer draws. */
export interface TreeNode {
  type: string;
  children?: TreeNode[];
  value?: string;
  data?: { anchors: string[] };
  [field: string]: unknown;
}

export interface BookChapter {
  root: Root;
  words: number;
  /** For each top-level block, the chapter's word count when the block before it was done. */
  blockStarts: number[];
  /** Element id → the chapter's word count at that element. */
  anchors: Map<string, number>;
}

export interface ChapterSource {
  path: string;
  styles: ClassStyles;
}

interface StyleContext {
  italic: boolean;
  bold: boolean;
  verse: boolean;
}

/** Longest text of a large-styled block that becomes a heading. */
export const maxStyledHeadingChars = 120;
/** Depth of such a heading. */
export const styledHeadingDepth = 2;
/**
 * Most cells of a table's grid, the empty ones its spans and short rows are filled out with
 * counted. A chapter within the reader's bounds holds some tens of thousands of cells, but one
 * cell spanning a billion columns, or one wide row above thousands of short ones, would fill a
 * grid of billions from a few bytes: a table beyond reads as its cells one after another, as a
 * table of one column does.
 */
export const maxTableCells = 64_000;

const blockElements = new Set(
  (
    "address article aside blockquote body caption center dd details div dl dt fieldset " +
    "figcaption figure footer form h1 h2 h3 h4 h5 h6 header hgroup hr html li main nav ol p " +
    "pre section summary table tbody td tfoot th thead tr ul"
  ).split(" "),
);
const leftOutElements = new Set(
  (
    "area button canvas datalist embed head iframe input link map meta noscript object param " +
    "rp rt script select source style template textarea track"
  ).split(" "),
);
const italicElements = new Set(["em", "i", "cite", "dfn", "var"]);
const boldElements = new Set(["strong", "b"]);
const deletedElements = new Set(["del", "s", "strike"]);
const codeElements = new Set(["code", "tt", "kbd", "samp"]);
const headingDepths: Record<string, number> = { h1: 1, h2: 2, h3: 3, h4: 4, h5: 5, h6: 6 };

const verseClass = /^(poem|poetry|verse|stanza|linegroup|line-group|lg|lines)\d*$/i;
const numberClass = /^(l(ine)?-?num(ber)?|page-?(num(ber)?|no|normal|front|special|break))$/i;
const schemePrefix = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const linkSchemes = /^(https?|mailto):/i;
const integerText = /^[+-]?\d+$/;

const collapsed = (text: string) => text.replace(/\s+/g, " ").trim();
const hasVerseClass = (element: MarkupElement) =>
  classesOf(element).some((c) => verseClass.test(c));

function hasDescendant(element: MarkupElement, name: string): boolean {
  return firstElement(element, name) !== undefined;
}

/** A div or p without block elements inside. */
function isSimpleBlock(element: MarkupElement): boolean {
  if (element.name !== "div" && element.name !== "p") return false;
  const hasBlock = (node: MarkupElement): boolean =>
    childElements(node).some((child) => blockElements.has(child.name) || hasBlock(child));
  return !hasBlock(element);
}

/**
 * Appends nodes one by one. A spread call passes each node as an argument of its own, and the
 * blocks of a chapter, or the inline nodes of a paragraph, may be more than a call can take.
 */
function append(list: TreeNode[], nodes: readonly TreeNode[]): void {
  for (const node of nodes) list.push(node);
}

const text = (value: string): TreeNode => ({ type: "text", value });
const wrap = (type: string, children: TreeNode[], fields: object = {}): TreeNode => ({
  type,
  ...fields,
  children,
});

/** Converts one chapter; a converter serves one chapter only. */
export class ChapterConverter {
  private readonly dir: string;
  private words = 0;
  private midWord = false;
  private readonly anchors = new Map<string, number>();
  private pending: string[] = [];
  private readonly ends = new Map<TreeNode, number>();
  private raised = false;

  constructor(private readonly source: ChapterSource) {
    this.dir = folderOf(source.path);
  }

  /** The chapter of its markup, read within the budget when one is given (see `parseMarkup`). */
  convert(markup: string, budget?: MarkupBudget): BookChapter {
    const document = parseMarkup(markup, budget);
    const body = firstElement(document, "body") ?? document;
    this.note(body);
    const blocks = this.flow(body.children, { italic: false, bold: false, verse: false });
    if (this.pending.length > 0 && blocks.length > 0) this.attachPending(blocks.at(-1)!);
    const blockStarts = blocks.map((_, i) => (i === 0 ? 0 : (this.ends.get(blocks[i - 1]) ?? 0)));
    return {
      root: { type: "root", children: blocks } as unknown as Root,
      words: this.words,
      blockStarts,
      anchors: this.anchors,
    };
  }

  // --- blocks -----------------------------------------------------------------------------

  private flow(nodes: readonly MarkupNode[], style: StyleContext): TreeNode[] {
    const blocks: TreeNode[] = [];
    let run: MarkupNode[] = [];
    let lines: TreeNode[][] = [];
    const flushRun = () => {
      if (run.length === 0) return;
      blocks.push(...this.paragraph(this.inline(run), style));
      run = [];
    };
    const flushLines = () => {
      if (lines.length === 0) return;
      const joined = lines.flatMap((line, i) => (i === 0 ? line : [{ type: "break" }, ...line]));
      blocks.push(...this.paragraph(joined, style));
      lines = [];
    };
    for (const node of nodes) {
      if (node.kind === "text") {
        if (lines.length > 0 && node.value.trim() === "") continue;
        flushLines();
        run.push(node);
      } else if (this.isLeftOut(node)) {
        this.note(node);
      } else if (!blockElements.has(node.name)) {
        flushLines();
        run.push(node);
      } else {
        flushRun();
        if (style.verse && isSimpleBlock(node) && !hasDescendant(node, "br")) {
          this.note(node);
          const line = this.clean(this.inline(node.children));
          if (line.length > 0) lines.push(line);
          this.midWord = false;
        } else {
          flushLines();
          append(blocks, this.block(node, style));
        }
      }
    }
    flushRun();
    flushLines();
    return blocks;
  }

  private block(element: MarkupElement, style: StyleContext): TreeNode[] {
    this.note(element);
    this.midWord = false;
    const classStyle = this.styleOf(element);
    const inner: StyleContext = {
      italic: style.italic || !!classStyle.italic,
      bold: style.bold || !!classStyle.bold,
      verse: style.verse || hasVerseClass(element),
    };
    const name = element.name;
    if (name in headingDepths) return this.heading(element, headingDepths[name]);
    switch (name) {
      case "hr":
        return this.finish({ type: "thematicBreak" });
      case "pre":
        return this.preformatted(element);
      case "blockquote": {
        const blocks = this.flow(element.children, inner);
        return blocks.length > 0 ? this.finish(wrap("blockquote", blocks)) : [];
      }
      case "ul":
      case "ol":
        return this.list(element, inner);
      case "table":
        return this.table(element, inner);
      case "dt":
        return this.flow(element.children, { ...inner, bold: true });
      case "figcaption":
      case "caption":
        return this.flow(element.children, { ...inner, italic: true });
    }
    if (
      classStyle.large &&
      isSimpleBlock(element) &&
      [...textContent(element).trim()].length <= maxStyledHeadingChars
    ) {
      return this.heading(element, styledHeadingDepth);
    }
    return this.flow(element.children, inner);
  }

  private heading(element: MarkupElement, depth: number): TreeNode[] {
    const children = this.clean(this.inline(element.children));
    this.midWord = false;
    return children.length > 0 ? this.finish(wrap("heading", children, { depth })) : [];
  }

  private paragraph(nodes: TreeNode[], style: StyleContext): TreeNode[] {
    let children = this.clean(nodes);
    this.midWord = false;
    if (children.length === 0) return [];
    if (style.italic) children = [wrap("emphasis", children)];
    if (style.bold) children = [wrap("strong", children)];
    return this.finish(wrap("paragraph", children));
  }

  private preformatted(element: MarkupElement): TreeNode[] {
    const verse = hasVerseClass(element);
    let value = textContent(element);
    const firstVisible = value.search(/\S/);
    if (firstVisible === -1) return [];
    const lastBreak = value.slice(0, firstVisible).lastIndexOf("\n");
    value = value.slice(lastBreak + 1).trimEnd();
    if (verse) value = withoutCommonIndent(value.replace(/\t/g, "    "));
    this.words += countWords(value);
    return this.finish({ type: "code", value, ...(verse ? { lang: "verse" } : {}) });
  }

  private list(element: MarkupElement, style: StyleContext): TreeNode[] {
    const items: TreeNode[] = [];
    for (const item of childElements(element, "li")) {
      this.note(item);
      if (this.isLeftOut(item)) continue;
      const blocks = this.flow(item.children, style);
      this.midWord = false;
      if (blocks.length > 0) items.push(wrap("listItem", blocks, { spread: false }));
    }
    if (items.length === 0) return [];
    const ordered = element.name === "ol";
    const start = element.attributes.start;
    const fields: Record<string, unknown> = { ordered, spread: false };
    if (ordered && start !== undefined && integerText.test(start.trim())) {
      fields.start = parseInt(start, 10);
    }
    return this.finish(wrap("list", items, fields));
  }

  private table(element: MarkupElement, style: StyleContext): TreeNode[] {
    const blocks: TreeNode[] = [];
    for (const caption of childElements(element, "caption")) {
      append(blocks, this.block(caption, style));
    }
    const rows = childElements(element).flatMap((child) =>
      child.name === "tr"
        ? [child]
        : ["thead", "tbody", "tfoot"].includes(child.name)
          ? childElements(child, "tr")
          : [],
    );
    const cellsOf = (row: MarkupElement) =>
      childElements(row).filter((cell) => cell.name === "td" || cell.name === "th");
    const spanOf = (cell: MarkupElement) => {
      const span = (cell.attributes.colspan ?? "").trim();
      return integerText.test(span) && parseInt(span, 10) > 1 ? parseInt(span, 10) : 1;
    };
    let columns = 0;
    for (const row of rows) {
      columns = Math.max(
        columns,
        cellsOf(row).reduce((sum, cell) => sum + spanOf(cell), 0),
      );
    }
    if (columns <= 1 || columns * rows.length > maxTableCells) {
      for (const row of rows) {
        for (const cell of cellsOf(row)) {
          this.note(cell);
          append(blocks, this.flow(cell.children, style));
        }
      }
      return blocks;
    }
    const emptyCell = (): TreeNode => wrap("tableCell", []);
    const tableRows = rows.map((row) => {
      this.note(row);
      const cells: TreeNode[] = [];
      for (const cell of cellsOf(row)) {
        this.note(cell);
        cells.push(wrap("tableCell", this.clean(this.inline(cell.children))));
        this.midWord = false;
        for (let extra = 1; extra < spanOf(cell); extra++) cells.push(emptyCell());
      }
      while (cells.length < columns) cells.push(emptyCell());
      return wrap("tableRow", cells);
    });
    blocks.push(...this.finish(wrap("table", tableRows)));
    return blocks;
  }

  // --- inline content -------------------------------------------------------------------

  private inline(nodes: readonly MarkupNode[]): TreeNode[] {
    const out: TreeNode[] = [];
    for (const node of nodes) {
      if (node.kind === "text") {
        const value = node.value.replace(/\s+/g, " ");
        if (value !== "") out.push(this.counted(value));
        continue;
      }
      this.note(node);
      if (!this.isLeftOut(node)) append(out, this.inlineElement(node));
    }
    return out;
  }

  private inlineElement(element: MarkupElement): TreeNode[] {
    const name = element.name;
    switch (name) {
      case "br":
        this.midWord = false;
        return [{ type: "break" }];
      case "img":
        return this.image(element.attributes.src, element.attributes.alt);
      case "svg": {
        const picture = firstElement(element, "image");
        const title = firstElement(element, "title");
        const address = picture?.attributes["xlink:href"] ?? picture?.attributes.href;
        return this.image(address, title ? textContent(title) : undefined);
      }
      case "audio":
      case "video":
        this.midWord = false;
        return [wrap("emphasis", [text(name === "audio" ? "[Audio]" : "[Video]")])];
      case "math": {
        const alt = collapsed(element.attributes.alttext ?? "");
        const value = alt !== "" ? alt : collapsed(textContent(element));
        return value === "" ? [] : [this.counted(value)];
      }
    }
    if (codeElements.has(name)) {
      const value = collapsed(textContent(element));
      if (value === "") return [];
      this.counted(value);
      return [{ type: "inlineCode", value }];
    }
    return this.styledInline(element);
  }

  private styledInline(element: MarkupElement): TreeNode[] {
    const name = element.name;
    const isBlock = blockElements.has(name);
    const insideSup = this.raised;
    if (isBlock) this.midWord = false;
    if (name === "sup") this.raised = true;
    let children = this.inline(element.children);
    this.raised = insideSup;
    if (isBlock) {
      this.midWord = false;
      children = [text(" "), ...children, text(" ")];
    }
    if (name === "q") children = [text("\u201c"), ...children, text("\u201d")];
    if (children.length === 0) return [];
    const style = this.styleOf(element);
    if (italicElements.has(name) || style.italic) children = [wrap("emphasis", children)];
    if (boldElements.has(name) || style.bold) children = [wrap("strong", children)];
    if (deletedElements.has(name)) children = [wrap("delete", children)];
    if (name === "sup") children = [wrap("superscript", children)];
    if (name === "sub") children = [wrap("subscript", children)];
    if (name === "a") {
      const url = this.linkAddress(element.attributes.href);
      if (url !== undefined) {
        children = [wrap("link", children, { url })];
        if (listsWord(element.attributes["epub:type"] ?? "", "noteref") && !insideSup) {
          children = [wrap("superscript", children)];
        }
      }
    }
    return children;
  }

  private image(address: string | undefined, alt: string | undefined): TreeNode[] {
    this.midWord = false;
    const trimmed = (address ?? "").trim();
    if (trimmed === "") return [];
    const url = schemePrefix.test(trimmed) ? trimmed : resolveBookAddress(this.dir, trimmed).path;
    return [{ type: "image", url, alt: collapsed(alt ?? "") }];
  }

  private linkAddress(href: string | undefined): string | undefined {
    const address = (href ?? "").trim();
    if (address === "") return undefined;
    if (schemePrefix.test(address)) return linkSchemes.test(address) ? address : undefined;
    if (address.startsWith("#") && address.length > 1) {
      return bookLinkHref(this.source.path, address.slice(1));
    }
    const target = resolveBookAddress(this.dir, address);
    return bookLinkHref(target.path, target.fragment);
  }

  /** A text node whose words are added to the count; a word split across texts counts once. */
  private counted(value: string): TreeNode {
    const count = countWords(value);
    if (count > 0) {
      this.words += this.midWord && !value.startsWith(" ") ? count - 1 : count;
      this.midWord = !value.endsWith(" ");
    } else if (value !== "") {
      this.midWord = false;
    }
    return text(value);
  }

  /** Drops spaces that would show twice and breaks that start or repeat, then trims the end. */
  private clean(nodes: readonly TreeNode[]): TreeNode[] {
    let afterSpace = true;
    let keptAny = false;
    let afterBreak = false;
    let lastText: TreeNode | undefined;
    const walk = (list: readonly TreeNode[]): TreeNode[] => {
      const out: TreeNode[] = [];
      for (const node of list) {
        if (node.type === "text") {
          const value = afterSpace ? node.value!.replace(/^ +/, "") : node.value!;
          if (value === "") continue;
          lastText = { ...node, value };
          out.push(lastText);
          afterSpace = value.endsWith(" ");
          keptAny = true;
          afterBreak = false;
        } else if (node.type === "break") {
          if (!keptAny || afterBreak) continue;
          if (lastText) lastText.value = lastText.value!.trimEnd();
          out.push(node);
          afterBreak = true;
          afterSpace = true;
        } else if (node.children) {
          const children = walk(node.children);
          if (children.length > 0) out.push({ ...node, children });
        } else {
          out.push(node);
          afterSpace = false;
          keptAny = true;
          afterBreak = false;
        }
      }
      return out;
    };
    const cleaned = walk(nodes);
    trimEnd(cleaned);
    return pruneEmptyTexts(cleaned);
  }

  // --- anchors and styles ---------------------------------------------------------------

  private note(element: MarkupElement): void {
    const id =
      element.attributes.id ?? (element.name === "a" ? element.attributes.name : undefined);
    if (id === undefined || id === "" || this.anchors.has(id)) return;
    this.anchors.set(id, this.words);
    this.pending.push(id);
  }

  private attachPending(block: TreeNode): void {
    block.data = { anchors: [...(block.data?.anchors ?? []), ...this.pending] };
    this.pending = [];
  }

  private finish(block: TreeNode): TreeNode[] {
    if (this.pending.length > 0) this.attachPending(block);
    this.ends.set(block, this.words);
    return [block];
  }

  private styleOf(element: MarkupElement): ClassStyle {
    return elementStyle(element, this.source.styles);
  }

  private isLeftOut(element: MarkupElement): boolean {
    return (
      leftOutElements.has(element.name) ||
      "hidden" in element.attributes ||
      listsWord(element.attributes["epub:type"] ?? "", "pagebreak") ||
      classesOf(element).some((c) => numberClass.test(c)) ||
      !!this.styleOf(element).hidden
    );
  }
}

/** Trailing white space and breaks trimmed from the end, descending into the last node. */
function trimEnd(nodes: TreeNode[]): void {
  while (nodes.length > 0) {
    const last = nodes[nodes.length - 1];
    if (last.type === "break") {
      nodes.pop();
    } else if (last.type === "text") {
      last.value = last.value!.trimEnd();
      if (last.value !== "") return;
      nodes.pop();
    } else if (last.children) {
      trimEnd(last.children);
      if (last.children.length > 0) return;
      nodes.pop();
    } else {
      return;
    }
  }
}

/** Texts that trimming before a break emptied, and containers left with nothing. */
function pruneEmptyTexts(nodes: TreeNode[]): TreeNode[] {
  return nodes.flatMap((node) => {
    if (node.type === "text") return node.value === "" ? [] : [node];
    if (!node.children) return [node];
    const children = pruneEmptyTexts(node.children);
    return children.length > 0 ? [{ ...node, children }] : [];
  });
}

function withoutCommonIndent(value: string): string {
  const lines = value.split("\n");
  // The least indent is found in a loop: a poem of a million lines would pass more arguments
  // than a call may take.
  let common = Number.POSITIVE_INFINITY;
  for (const line of lines) {
    if (line.trim() !== "") common = Math.min(common, line.length - line.trimStart().length);
  }
  if (common === Number.POSITIVE_INFINITY) common = 0;
  return lines
    .map((line) => line.slice(Math.min(common, line.length - line.trimStart().length)))
    .join("\n");
}

const joinedTypes: Record<string, string> = {
  blockquote: "\n",
  list: "\n",
  listItem: "\n",
  table: "\n",
  tableRow: " ",
};

function nodeText(node: TreeNode): string {
  if (node.type === "text" || node.type === "inlineCode" || node.type === "code") {
    return node.value ?? "";
  }
  if (node.type === "break") return "\n";
  return (node.children ?? []).map(nodeText).join(joinedTypes[node.type] ?? "");
}

/** The plain text of a converted chapter: one line per top-level block that has text. */
export function chapterText(root: Root): string {
  return (root.children as unknown as TreeNode[])
    .map((block) =>
      nodeText(block)
        .replace(/[ \t]+/g, " ")
        .trim(),
    )
    .filter((line) => line !== "")
    .join("\n");
}
