// Turns a parsed Markdown tree into page elements with the app's rules for links, images,
// task boxes, code, footnotes and tables. Every text goes in as text: raw HTML in a card is
// shown, never interpreted, so nothing in a card can run a script.
import type { Definition, Nodes, Parents, Root, RootContent, Table } from "mdast";
import { parseBookLink } from "./bookLinks";
import { isAllowedImageAddress, isContainedImagePath } from "./imagePaths";

/**
 * A picture's page address with its size in pixels, which lays the picture out at its size
 * before it is loaded: a picture far from the view then need not be loaded at all.
 */
export interface SizedImageAddress {
  url: string;
  width: number;
  height: number;
}

type ImageAddress = string | SizedImageAddress | undefined;

/** Answers the page address of a relative image path, or nothing. */
export type ImageAddresses = (path: string) => ImageAddress | Promise<ImageAddress>;

interface RenderContext {
  definitions: Map<string, Definition>;
  openLink: (address: string) => void;
  images?: ImageAddresses;
  openInBook?: (address: string) => void;
}

/** Addresses that open outside the app; anything else is shown as plain text. */
const externalLinkPattern = /^(https?:|mailto:)/i;

/** Node types the EPUB converter adds beside the standard ones. */
type ExtraNode = { type: "superscript" | "subscript"; children: RootContent[] };

type AnyNode = Nodes | ExtraNode;

function collectDefinitions(node: AnyNode, into: Map<string, Definition>): void {
  if (node.type === "definition") into.set(node.identifier, node);
  if ("children" in node) for (const child of node.children) collectDefinitions(child, into);
}

function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className?: string,
): HTMLElementTagNameMap[K] {
  const made = document.createElement(tag);
  if (className) made.className = className;
  return made;
}

function renderChildren(parent: Node, node: { children: readonly AnyNode[] }, ctx: RenderContext) {
  for (const child of node.children) {
    const rendered = renderNode(child as AnyNode, ctx);
    if (rendered !== null) parent.appendChild(rendered);
  }
}

function withChildren<T extends HTMLElement>(
  made: T,
  node: { children: readonly AnyNode[] },
  ctx: RenderContext,
): T {
  renderChildren(made, node, ctx);
  return made;
}

function linkElement(
  address: string | undefined,
  title: string | null | undefined,
  node: Parents,
  ctx: RenderContext,
): HTMLElement {
  let anchor: HTMLAnchorElement | undefined;
  if (address !== undefined && ctx.openInBook && parseBookLink(address)) {
    const openInBook = ctx.openInBook;
    anchor = element("a");
    anchor.href = "#";
    anchor.addEventListener("click", (event) => {
      event.preventDefault();
      openInBook(address);
    });
  } else if (address !== undefined && externalLinkPattern.test(address)) {
    anchor = element("a");
    anchor.href = address;
    anchor.addEventListener("click", (event) => {
      event.preventDefault();
      ctx.openLink(address);
    });
  }
  if (anchor === undefined) return withChildren(element("span"), node, ctx);
  if (title) anchor.title = title;
  return withChildren(anchor, node, ctx);
}

function imagePlaceholder(alt: string | null | undefined): HTMLElement {
  const placeholder = element("span", "md-image");
  placeholder.textContent = alt ? `[image: ${alt}]` : "[image]";
  return placeholder;
}

function imageElement(
  address: string | undefined,
  alt: string | null | undefined,
  title: string | null | undefined,
  ctx: RenderContext,
): HTMLElement {
  const images = ctx.images;
  if (!address || images === undefined || !isContainedImagePath(address)) {
    return imagePlaceholder(alt);
  }
  const image = element("img", "md-img");
  image.alt = alt ?? "";
  image.draggable = false;
  image.loading = "lazy";
  if (title) image.title = title;
  const show = (source: ImageAddress) => {
    const address = typeof source === "object" ? source.url : source;
    if (address === undefined || !isAllowedImageAddress(address)) {
      image.replaceWith(imagePlaceholder(alt));
      return;
    }
    if (typeof source === "object") {
      image.width = source.width;
      image.height = source.height;
    }
    image.src = address;
  };
  Promise.resolve()
    .then(() => images(address))
    .then(show, () => show(undefined));
  return image;
}

function renderListItem(node: Extract<Nodes, { type: "listItem" }>, ctx: RenderContext) {
  const item = withChildren(element("li"), node, ctx);
  if (node.checked === null || node.checked === undefined) return item;
  item.classList.add("md-task");
  const box = element("input");
  box.type = "checkbox";
  box.checked = node.checked;
  box.disabled = true;
  const first = item.firstElementChild;
  if (first instanceof HTMLParagraphElement) first.prepend(box);
  else item.prepend(box);
  return item;
}

function renderTable(node: Table, ctx: RenderContext): HTMLTableElement {
  const table = element("table");
  const head = element("thead");
  const body = element("tbody");
  node.children.forEach((row, rowIndex) => {
    const tr = element("tr");
    row.children.forEach((cell, column) => {
      const td = withChildren(element(rowIndex === 0 ? "th" : "td"), cell, ctx);
      const align = node.align?.[column];
      if (align) td.style.textAlign = align;
      tr.append(td);
    });
    (rowIndex === 0 ? head : body).append(tr);
  });
  table.append(head);
  if (body.childElementCount > 0) table.append(body);
  return table;
}

function renderCode(node: Extract<Nodes, { type: "code" }>): HTMLPreElement {
  const pre = element("pre");
  const code = element("code");
  code.textContent = node.value;
  if (node.lang) code.dataset.lang = node.lang;
  if (node.lang === "verse") pre.classList.add("md-verse");
  pre.append(code);
  return pre;
}

function renderFootnote(node: Extract<Nodes, { type: "footnoteDefinition" }>, ctx: RenderContext) {
  const block = element("div", "md-footnote");
  const label = element("span", "md-footnote-label");
  label.textContent = `[${node.label ?? node.identifier}] `;
  block.append(label);
  return withChildren(block, node, ctx);
}

function textElement<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  text: string,
  className?: string,
) {
  const made = element(tag, className);
  made.textContent = text;
  return made;
}

function renderElement(node: AnyNode, ctx: RenderContext): Node | null {
  switch (node.type) {
    case "root":
      return withFragment(node, ctx);
    case "paragraph":
      return withChildren(element("p"), node, ctx);
    case "heading":
      return withChildren(element(`h${node.depth}`), node, ctx);
    case "thematicBreak":
      return element("hr");
    case "blockquote":
      return withChildren(element("blockquote"), node, ctx);
    case "list": {
      const list = withChildren(element(node.ordered ? "ol" : "ul"), node, ctx);
      if (node.ordered && node.start !== null && node.start !== undefined && node.start !== 1) {
        (list as HTMLOListElement).start = node.start;
      }
      if (!node.spread) list.classList.add("is-tight");
      return list;
    }
    case "listItem":
      return renderListItem(node, ctx);
    case "code":
      return renderCode(node);
    case "html":
      return textElement("span", node.value, "md-html");
    case "text":
      return document.createTextNode(node.value);
    case "emphasis":
      return withChildren(element("em"), node, ctx);
    case "strong":
      return withChildren(element("strong"), node, ctx);
    case "delete":
      return withChildren(element("del"), node, ctx);
    case "superscript":
      return withChildren(element("sup"), node, ctx);
    case "subscript":
      return withChildren(element("sub"), node, ctx);
    case "inlineCode":
      return textElement("code", node.value);
    case "break":
      return element("br");
    case "link":
      return linkElement(node.url, node.title, node, ctx);
    case "linkReference": {
      const definition = ctx.definitions.get(node.identifier);
      if (definition === undefined) return withChildren(element("span"), node, ctx);
      return linkElement(definition.url, definition.title, node, ctx);
    }
    case "image":
      return imageElement(node.url, node.alt, node.title, ctx);
    case "imageReference": {
      const definition = ctx.definitions.get(node.identifier);
      return imageElement(definition?.url, node.alt, definition?.title, ctx);
    }
    case "footnoteReference":
      return textElement("sup", `[${node.label ?? node.identifier}]`);
    case "footnoteDefinition":
      return renderFootnote(node, ctx);
    case "table":
      return renderTable(node, ctx);
    default:
      return null;
  }
}

function renderNode(node: AnyNode, ctx: RenderContext): Node | null {
  const rendered = renderElement(node, ctx);
  const anchors = (node as { data?: { anchors?: unknown } }).data?.anchors;
  if (rendered instanceof HTMLElement && Array.isArray(anchors) && anchors.length > 0) {
    rendered.dataset.anchors = anchors.join(" ");
  }
  return rendered;
}

function withFragment(node: Root, ctx: RenderContext): DocumentFragment {
  const fragment = document.createDocumentFragment();
  renderChildren(fragment, node, ctx);
  return fragment;
}

export function renderMarkdownTree(
  tree: Root,
  openLink: (address: string) => void,
  images?: ImageAddresses,
  openInBook?: (address: string) => void,
): DocumentFragment {
  const definitions = new Map<string, Definition>();
  collectDefinitions(tree, definitions);
  return withFragment(tree, { definitions, openLink, images, openInBook });
}

/** Enables every task box in the container; changing box n (document order) calls `onTick(n)`. */
export function enableTaskBoxes(container: ParentNode, onTick: (n: number) => void): void {
  container.querySelectorAll<HTMLInputElement>("li.md-task input").forEach((box, n) => {
    box.disabled = false;
    box.addEventListener("change", () => onTick(n));
  });
}
