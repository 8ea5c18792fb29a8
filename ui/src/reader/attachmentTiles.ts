// Attachment tiles: a note shows the beginning of its text, an image or a file's first page
// its picture, anything else its icon and name. The grid of the attachments page lays out
// one tile per attachment with a way to remove it.
import type { PlayableSource } from "../canvas/contentPorts";
import type { Attachment, Card } from "../model/card";
import { attachmentTile, sortedAttachments } from "../model/attachments";
import { createIcon } from "../model/icons";
import { parseMarkdown } from "../model/taskBoxes";
import { renderMarkdownTree } from "../import/markdown/render";
import { el, flatButton } from "./dom";
import { attachmentIconName, attachmentLabel } from "./readerText";

export const emptyNoteText = "Nothing written yet.";

/** How tiles and the viewer read an attachment's files; each answers nothing when it has none. */
export interface AttachmentLoaders {
  serve(attachment: Attachment): Promise<string | undefined>;
  /** A recording served for playing, which the web view's media engine can read; let go with `release`. */
  play(attachment: Attachment): Promise<PlayableSource | undefined>;
  preview(attachment: Attachment): Promise<string | undefined>;
  note(attachment: Attachment): Promise<string>;
}

export interface AttachmentTileHandle {
  element: HTMLButtonElement;
  dispose(): void;
}

function quietly<T>(load: Promise<T>, fallback: T): Promise<T> {
  return load.catch(() => fallback);
}

/** Renders a note's Markdown with links that do nothing, or the words for an empty note. */
export function noteBlock(text: string, className: string): HTMLElement {
  const block = el("div", className);
  if (text.trim() === "") {
    block.append(el("p", "md-empty", emptyNoteText));
  } else {
    block.append(renderMarkdownTree(parseMarkdown(text), () => undefined));
  }
  return block;
}

export function createAttachmentTile(
  attachment: Attachment,
  loaders: AttachmentLoaders,
  onOpen: () => void,
): AttachmentTileHandle {
  const kind = attachmentTile(attachment);
  const label = attachmentLabel(attachment);
  const element = el("button", `att-tile is-${kind}`);
  element.type = "button";
  element.setAttribute("aria-label", label);
  element.title = attachment.kind === "link" ? attachment.url : label;
  element.addEventListener("pointerdown", (event) => event.stopPropagation());
  element.addEventListener("click", (event) => {
    event.stopPropagation();
    onOpen();
  });
  let disposed = false;
  if (kind === "image" || kind === "page") {
    element.classList.add("is-picture");
    const image = el("img", "att-image");
    image.alt = "";
    image.draggable = false;
    element.append(image);
    const load = kind === "page" ? loaders.preview(attachment) : loaders.serve(attachment);
    void quietly(load, undefined).then((url) => {
      if (!disposed && url !== undefined) image.src = url;
    });
  } else if (kind === "note") {
    void quietly(loaders.note(attachment), "").then((text) => {
      if (!disposed) element.append(noteBlock(text, "att-note md-text"));
    });
  } else {
    element.append(createIcon(attachmentIconName(attachment)), el("span", "att-name", label));
  }
  return {
    element,
    dispose() {
      disposed = true;
      element.remove();
    },
  };
}

export interface AttachmentGridHooks {
  loaders(card: Card): AttachmentLoaders;
  open(card: Card, attachment: Attachment): void;
  remove(card: Card, attachment: Attachment): void;
}

/** The key of what the grid shows: it is rebuilt only when ids or titles change. */
export function gridKeyOf(card: Card): string {
  return sortedAttachments(card)
    .map((attachment) => `${attachment.id}:${attachmentLabel(attachment)}`)
    .join(",");
}

export class AttachmentGrid {
  readonly element = el("div", "reader-grid");
  private key: string | null = null;
  private tiles: { id: string; tile: AttachmentTileHandle }[] = [];

  constructor(private readonly hooks: AttachmentGridHooks) {}

  setCard(card: Card): void {
    const key = `${card.id}|${gridKeyOf(card)}`;
    if (key === this.key) return;
    this.clear();
    this.key = key;
    const loaders = this.hooks.loaders(card);
    for (const attachment of sortedAttachments(card)) {
      const tile = createAttachmentTile(attachment, loaders, () =>
        this.hooks.open(card, attachment),
      );
      const item = el("div", "reader-grid-item");
      const remove = flatButton(
        "Remove from card",
        "trash",
        () => this.hooks.remove(card, attachment),
        "reader-grid-remove",
      );
      item.append(
        tile.element,
        remove,
        el("span", "reader-grid-name", attachmentLabel(attachment)),
      );
      this.element.append(item);
      this.tiles.push({ id: attachment.id, tile });
    }
  }

  tileFor(attachmentId: string): HTMLElement | undefined {
    return this.tiles.find((entry) => entry.id === attachmentId)?.tile.element;
  }

  clear(): void {
    this.key = null;
    for (const { tile } of this.tiles) tile.dispose();
    this.tiles = [];
    this.element.replaceChildren();
  }
}
