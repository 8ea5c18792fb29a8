// The attachment viewer: one attachment at a time, large. Notes are read, ticked and written
// here; pictures and recordings are shown; links and other files offer a way to open them.
import type { PlayableSource } from "../canvas/contentPorts";
import type { Attachment, Card } from "../model/card";
import { attachmentTile, isMediaOrLinkAttachment, sortedAttachments } from "../model/attachments";
import { createIcon } from "../model/icons";
import type { IconName } from "../model/iconPaths";
import { parseMarkdown, TaskToggleQueue, toggleTaskOrKeep } from "../model/taskBoxes";
import { loadMarkdownEditor, markdownEditorLoaded, MarkdownField } from "../import/markdown/field";
import { enableTaskBoxes, renderMarkdownTree } from "../import/markdown/render";
import { openExternalUrl, shellCan } from "../shell";
import { setKeyPressed } from "../controls/keyButton";
import { emptyNoteText, type AttachmentLoaders } from "./attachmentTiles";
import { el, flatButton, menuItem } from "./dom";
import { attachmentIconName, attachmentLabel } from "./readerText";

export const notePlaceholder = "Write a note in Markdown…";

export interface AttachmentViewerHooks {
  loaders(cardId: string): AttachmentLoaders;
  setNote(cardId: string, attachment: Attachment, text: string): void;
  tickNote(cardId: string, attachment: Attachment, text: string): void;
  finishNote(cardId: string, attachment: Attachment, text: string): void;
  onNoteEmptied(): void;
  remove(cardId: string, attachment: Attachment): void;
  makeCard?(cardId: string, attachment: Attachment): void;
  /** Opens a file attachment in the system's default application; absent outside the shell. */
  openFile?(cardId: string, attachment: Attachment): void;
  onEmpty(): void;
}

interface Showing {
  cardId: string;
  attachments: Attachment[];
  index: number;
}

interface Writing {
  cardId: string;
  attachment: Attachment;
  field: MarkdownField;
}

export class AttachmentViewer {
  readonly element = el("figure", "reader-viewer");
  private readonly stage = el("div", "viewer-stage");
  private readonly caption = el("figcaption", "viewer-caption");
  private readonly name = el("span", "viewer-name");
  private readonly editSlot = el("span", "viewer-edit");
  private readonly moreGroup = el("span", "viewer-more");
  private readonly moreKey: HTMLButtonElement;
  private readonly menu = el("div", "menu viewer-menu");
  private readonly previous: HTMLButtonElement;
  private readonly next: HTMLButtonElement;
  private readonly position = el("span", "viewer-position");
  private showing: Showing | null = null;
  private noteText: string | null = null;
  private writing: Writing | null = null;
  private editWhenLoaded = false;
  private media: HTMLMediaElement | null = null;
  /** The recording the media element plays, let go when it is no longer shown. */
  private played: PlayableSource | null = null;
  private readonly ticks = new TaskToggleQueue();

  constructor(private readonly hooks: AttachmentViewerHooks) {
    this.moreKey = flatButton("More", "more", () => this.showMenu(this.menu.hidden));
    this.moreKey.setAttribute("aria-haspopup", "menu");
    this.menu.setAttribute("role", "menu");
    this.menu.hidden = true;
    this.moreGroup.append(this.moreKey, this.menu);
    this.previous = flatButton("Previous (Left)", "left", () => this.step(-1));
    this.next = flatButton("Next (Right)", "right", () => this.step(1));
    const nav = el("span", "viewer-nav");
    nav.append(this.previous, this.position, this.next);
    const remove = flatButton("Remove from card", "trash", () => this.removeCurrent());
    this.caption.append(this.name, this.editSlot, remove, this.moreGroup, nav);
    this.element.append(this.stage, this.caption);
    this.element.addEventListener("pointerdown", (event) => {
      if (!(event.target instanceof Node) || !this.moreGroup.contains(event.target)) {
        this.showMenu(false);
      }
    });
  }

  get isOpen(): boolean {
    return this.showing !== null;
  }

  get currentId(): string | null {
    return this.current()?.id ?? null;
  }

  get isWriting(): boolean {
    return this.writing !== null;
  }

  current(): Attachment | undefined {
    const showing = this.showing;
    return showing === null ? undefined : showing.attachments[showing.index];
  }

  show(card: Card, attachmentId: string): boolean {
    const attachments = sortedAttachments(card);
    const index = attachments.findIndex((attachment) => attachment.id === attachmentId);
    if (index < 0) return false;
    this.finishEditing();
    this.showing = { cardId: card.id, attachments, index };
    this.render();
    return true;
  }

  /** Moves to the previous or next attachment; true whenever something is shown. */
  step(direction: 1 | -1): boolean {
    if (this.showing === null) return false;
    this.finishEditing();
    const showing = this.showing;
    if (showing === null) return true;
    const index = showing.index + direction;
    if (index >= 0 && index < showing.attachments.length) {
      showing.index = index;
      this.render();
    }
    return true;
  }

  close(): void {
    this.finishEditing();
    this.clear();
  }

  /** Closes without handing a note being written over (its card is gone). */
  discard(): void {
    this.takeDownWriting();
    this.clear();
  }

  private clear(): void {
    this.showing = null;
    this.releaseShown();
    this.stage.replaceChildren();
  }

  cardChanged(card: Card): void {
    const showing = this.showing;
    if (showing === null || showing.cardId !== card.id) return;
    const attachments = sortedAttachments(card);
    if (attachments.length === 0) {
      this.discard();
      this.hooks.onEmpty();
      return;
    }
    const currentId = this.currentId;
    const kept = attachments.findIndex((attachment) => attachment.id === currentId);
    showing.attachments = attachments;
    if (kept >= 0) {
      showing.index = kept;
      if (this.writing !== null) this.writing.attachment = attachments[kept];
      this.describe();
      return;
    }
    showing.index = Math.min(showing.index, attachments.length - 1);
    this.render();
  }

  /** Shows a note again from its file, unless it is being written. */
  reload(): void {
    if (this.current()?.kind === "note" && this.writing === null) this.render();
  }

  startEditing(): void {
    const attachment = this.current();
    const showing = this.showing;
    if (attachment?.kind !== "note" || showing === null || this.writing !== null) return;
    if (this.noteText === null) {
      this.editWhenLoaded = true;
      return;
    }
    if (!markdownEditorLoaded()) {
      this.editWhenLoaded = true;
      const stillAsked = () =>
        this.editWhenLoaded && this.currentId === attachment.id && this.showing === showing;
      loadMarkdownEditor().then(
        () => {
          if (!stillAsked()) return;
          this.editWhenLoaded = false;
          this.startEditing();
        },
        (error: unknown) => {
          if (stillAsked()) this.editWhenLoaded = false;
          console.error("The text editor could not be loaded:", error);
        },
      );
      return;
    }
    const cardId = showing.cardId;
    const field = new MarkdownField(
      {
        placeholder: notePlaceholder,
        onChange: (text) => {
          if (this.writing !== null) this.hooks.setNote(cardId, this.writing.attachment, text);
        },
        onFinish: () => this.finishEditing(),
      },
      this.noteText,
    );
    this.writing = { cardId, attachment, field };
    this.stage.replaceChildren(field.element);
    field.focus();
    this.describe();
  }

  finishEditing(): void {
    const writing = this.writing;
    if (writing === null) return;
    const text = writing.field.text();
    this.takeDownWriting();
    if (this.currentId === writing.attachment.id) this.showNote(text);
    this.describe();
    this.hooks.finishNote(writing.cardId, writing.attachment, text);
    if (text.trim() === "") this.hooks.onNoteEmptied();
  }

  removeCurrent(): void {
    const attachment = this.current();
    const showing = this.showing;
    if (attachment === undefined || showing === null) return;
    this.takeDownWriting();
    this.hooks.remove(showing.cardId, attachment);
  }

  // Rendering.

  private takeDownWriting(): void {
    const writing = this.writing;
    if (writing === null) return;
    this.writing = null;
    writing.field.destroy();
  }

  private releaseShown(): void {
    this.showMenu(false);
    if (this.media !== null) {
      this.media.pause();
      this.media.removeAttribute("src");
      this.media.load();
      this.media = null;
    }
    this.played?.release();
    this.played = null;
    this.noteText = null;
    this.editWhenLoaded = false;
  }

  private render(): void {
    const attachment = this.current();
    const showing = this.showing;
    if (attachment === undefined || showing === null) {
      this.close();
      return;
    }
    this.takeDownWriting();
    this.releaseShown();
    this.stage.replaceChildren();
    const kind = attachmentTile(attachment);
    this.stage.classList.toggle("is-note", kind === "note");
    this.describe();
    const loaders = this.hooks.loaders(showing.cardId);
    const stillShown = () => this.currentId === attachment.id && this.showing === showing;
    if (kind === "note") {
      void loaders
        .note(attachment)
        .catch(() => "")
        .then((text) => {
          if (!stillShown() || this.writing !== null) return;
          this.showNote(text);
          if (this.editWhenLoaded) {
            this.editWhenLoaded = false;
            this.startEditing();
          }
        });
      return;
    }
    if (kind === "icon") {
      const block = el("div", "viewer-file");
      block.append(createIcon(attachmentIconName(attachment)));
      block.append(el("span", "viewer-file-name", attachmentLabel(attachment)));
      const open = this.openKey(attachment);
      if (open !== null) block.append(open);
      this.stage.append(block);
      return;
    }
    if (kind === "audio" || kind === "video") {
      void loaders
        .play(attachment)
        .catch(() => undefined)
        .then((source) => {
          if (source === undefined) return;
          if (!stillShown()) source.release();
          else this.stage.append(this.mediaElement(kind, source));
        });
      return;
    }
    const load = kind === "page" ? loaders.preview(attachment) : loaders.serve(attachment);
    void load
      .catch(() => undefined)
      .then((url) => {
        if (url === undefined || !stillShown()) return;
        this.stage.append(this.picture(attachment, url));
      });
  }

  private mediaElement(kind: "audio" | "video", source: PlayableSource): HTMLMediaElement {
    const media = el(kind, `viewer-media is-${kind}`);
    media.controls = true;
    media.preload = "metadata";
    media.src = source.url;
    this.media = media;
    this.played = source;
    return media;
  }

  private picture(attachment: Attachment, url: string): HTMLElement {
    const image = el("img", "viewer-image");
    image.alt = attachmentLabel(attachment);
    image.draggable = false;
    image.src = url;
    return image;
  }

  private showNote(text: string): void {
    this.noteText = text;
    const block = el("div", "md-text reader-text viewer-note");
    if (text.trim() === "") {
      block.append(el("p", "md-empty", emptyNoteText));
    } else {
      block.append(renderMarkdownTree(parseMarkdown(text), (url) => void openExternalUrl(url)));
      enableTaskBoxes(block, (n) => this.tick(n));
    }
    this.stage.replaceChildren(block);
  }

  /** Ticks task n of the note shown; the file is written only when it still holds what was shown. */
  private tick(n: number): void {
    const attachment = this.current();
    const showing = this.showing;
    const before = this.noteText;
    if (attachment?.kind !== "note" || showing === null || before === null) return;
    if (this.writing !== null) return;
    const expected = toggleTaskOrKeep(before, n);
    this.noteText = expected;
    const loaders = this.hooks.loaders(showing.cardId);
    void this.ticks
      .tick(n, before, {
        read: () => loaders.note(attachment),
        write: async (text) => this.hooks.tickNote(showing.cardId, attachment, text),
      })
      .then((answer) => {
        if (answer === expected) return;
        if (this.currentId === attachment.id && this.writing === null) this.showNote(answer);
      });
  }

  // The caption.

  private describe(): void {
    const attachment = this.current();
    const showing = this.showing;
    if (attachment === undefined || showing === null) return;
    const label = attachmentLabel(attachment);
    this.name.textContent = label;
    this.name.title = attachment.kind === "link" ? attachment.url : label;
    this.position.textContent = `${showing.index + 1} of ${showing.attachments.length}`;
    this.previous.disabled = showing.index === 0;
    this.next.disabled = showing.index === showing.attachments.length - 1;
    this.editSlot.replaceChildren(...this.editKeys(attachment));
    this.moreGroup.hidden = this.menuItems(attachment).length === 0;
  }

  private editKeys(attachment: Attachment): HTMLElement[] {
    const kind = attachmentTile(attachment);
    if (kind === "page") {
      const open = this.openKey(attachment);
      return open === null ? [] : [open];
    }
    if (kind !== "note") return [];
    const writing = this.writing !== null;
    const key = this.captionKey(
      writing ? "Finish" : "Edit",
      writing ? "Finish writing (Esc)" : "Edit note",
      writing ? "check" : "edit",
      () => (this.writing !== null ? this.finishEditing() : this.startEditing()),
    );
    setKeyPressed(key, writing);
    return [key];
  }

  private captionKey(
    label: string,
    title: string,
    icon: IconName,
    run: () => void,
  ): HTMLButtonElement {
    const key = flatButton(title, icon, run, "viewer-key");
    key.append(el("span", "viewer-key-label", label));
    return key;
  }

  /** "Open" for a link (in the browser) or a file (in its default app, desktop shell only). */
  private openKey(attachment: Attachment): HTMLButtonElement | null {
    const opener = this.opener(attachment);
    if (opener === null) return null;
    const link = attachment.kind === "link";
    return this.captionKey(
      "Open",
      link ? "Open in browser" : "Open in default app",
      link ? "link" : "file",
      opener,
    );
  }

  private opener(attachment: Attachment): (() => void) | null {
    if (attachment.kind === "note") return null;
    if (attachment.kind === "link") return () => void openExternalUrl(attachment.url);
    const openFile = this.hooks.openFile;
    const cardId = this.showing?.cardId;
    if (openFile === undefined || cardId === undefined || !shellCan("open_in_data_folder"))
      return null;
    return () => openFile(cardId, attachment);
  }

  private menuItems(attachment: Attachment): HTMLElement[] {
    const items: HTMLElement[] = [];
    const kind = attachmentTile(attachment);
    const opener = this.opener(attachment);
    if (kind !== "icon" && kind !== "page" && opener !== null) {
      items.push(menuItem("Open in default app", "file", this.closingMenu(opener)));
    }
    const cardId = this.showing?.cardId;
    const makeCard = this.hooks.makeCard;
    if (cardId !== undefined && makeCard !== undefined && isMediaOrLinkAttachment(attachment)) {
      items.push(
        menuItem(
          "Create card from attachment",
          "plus",
          this.closingMenu(() => makeCard(cardId, attachment)),
        ),
      );
    }
    return items;
  }

  private closingMenu(run: () => void): () => void {
    return () => {
      this.showMenu(false);
      run();
    };
  }

  private showMenu(open: boolean): void {
    const attachment = this.current();
    const items = open && attachment !== undefined ? this.menuItems(attachment) : [];
    const shown = items.length > 0;
    this.menu.replaceChildren(...items);
    this.menu.hidden = !shown;
    this.moreKey.setAttribute("aria-expanded", shown ? "true" : "false");
    if (shown) items[0].focus();
  }
}
