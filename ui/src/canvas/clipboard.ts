// Copy and paste of cards through the system clipboard as plain text: the card record,
// the document-wide copy and paste binding, and the canvas record for the Progress view.
import type { Attachment, Card, CardSource, Group } from "../model/card";
import { normaliseCard } from "../model/cardRecord";
import { containedPath, isContainedPath } from "../model/containedPath";
import { isRecord, isString } from "../model/read";
import type { Point } from "../model/rect";
import { orderedSceneCards, type Scene } from "../model/scene";

export interface CardClipboardRecord {
  hollowmere: 1;
  kind: "card";
  canvasId: string;
  card: Card;
}

/** The marker that tells the program's own clipboard records from other text. */
const clipboardMarker = 1;

/** Address schemes a pasted card may point at: anything else could run or read locally. */
const webProtocols = new Set(["http:", "https:"]);

export function cardClipboardText(canvasId: string, card: Card): string {
  const record: CardClipboardRecord = { hollowmere: clipboardMarker, kind: "card", canvasId, card };
  return JSON.stringify(record, null, 2);
}

/** A single name usable as one folder or file name: a contained path of one name. */
function isSafeName(name: string): boolean {
  return !name.includes("/") && containedPath(name) === name;
}

/** A canvas-relative path that stays inside the canvas folder, or the empty path (no file). */
export function isCanvasRelativePath(path: string): boolean {
  return path === "" || isContainedPath(path);
}

/** An http or https address, or no address at all. */
export function isWebAddressOrEmpty(address: string): boolean {
  if (address === "") return true;
  try {
    return webProtocols.has(new URL(address).protocol);
  } catch {
    return false;
  }
}

function sourcePaths(source: CardSource): unknown[] {
  switch (source.kind) {
    case "file":
      return [source.assetPath];
    case "markdown":
      return [source.path];
    case "link":
      return source.pagePath === undefined ? [] : [source.pagePath];
    default:
      return [];
  }
}

function sourceAddresses(source: CardSource): unknown[] {
  switch (source.kind) {
    case "link":
      return source.coverUrl === undefined ? [source.url] : [source.url, source.coverUrl];
    case "book":
      return source.coverUrl === undefined ? [] : [source.coverUrl];
    default:
      return [];
  }
}

function attachmentPathsOf(attachment: Attachment): unknown[] {
  if (attachment.kind === "link") return [];
  if (attachment.kind === "file" && attachment.preview !== undefined) {
    return [attachment.path, attachment.preview];
  }
  return [attachment.path];
}

/** Whether a pasted card can be copied without reaching outside its canvas folder. */
function isSafeToCopy(card: Card): boolean {
  if (!isSafeName(card.id)) return false;
  const attachments = card.attachments ?? [];
  const paths = [
    ...sourcePaths(card.source),
    ...(card.cover === undefined ? [] : [card.cover]),
    ...attachments.flatMap(attachmentPathsOf),
  ];
  const addresses = [
    ...sourceAddresses(card.source),
    ...attachments.flatMap((a) => (a.kind === "link" ? [a.url] : [])),
  ];
  return (
    paths.every((path) => isString(path) && isCanvasRelativePath(path)) &&
    addresses.every((address) => isString(address) && isWebAddressOrEmpty(address))
  );
}

/**
 * The card record in a pasted text, or nothing. A record that is malformed, foreign, or
 * names files outside its canvas or addresses other than web ones is treated as plain text.
 */
export function parseCardClipboard(text: string): CardClipboardRecord | undefined {
  const trimmed = text.trim();
  if (!trimmed.startsWith("{")) return undefined;
  let value: unknown;
  try {
    value = JSON.parse(trimmed);
  } catch {
    return undefined;
  }
  if (!isRecord(value) || value.hollowmere !== clipboardMarker || value.kind !== "card") {
    return undefined;
  }
  const card = normaliseCard(value.card);
  if (card === undefined || !isString(value.canvasId) || !isSafeName(value.canvasId))
    return undefined;
  if (!isSafeToCopy(card)) return undefined;
  return { hollowmere: clipboardMarker, kind: "card", canvasId: value.canvasId, card };
}

/** What the clipboard binding needs of the canvas session. */
export interface ClipboardWorkspace {
  selectionAsClipboardText(): string | null;
  pasteText(text: string, point?: Point): unknown;
  readonly app: { readonly placementPoint: Point };
}

export interface ClipboardHooks {
  /**
   * True while the canvas is covered (the card reader or the Progress view is open): copy and
   * paste are then the page's own, acting on the text shown.
   */
  canvasHidden(): boolean;
  /** True while the view covering the canvas takes pasted files (the reader, onto its card). */
  takesFilesWhileHidden?(): boolean;
  /** The text of the ink tool's selected label or arrow, or nothing. */
  copyInk(): string | undefined;
  /** True when the ink tool took the text as a label or arrow record. */
  pasteInk(text: string): boolean;
  pasteFiles(files: File[]): void;
}

/** What the binding reads of the page: where the focus is and what text is selected. */
export type ClipboardPage = Pick<Document, "addEventListener" | "removeEventListener"> & {
  readonly activeElement: Element | null;
  getSelection(): Selection | null;
};

interface MaybeField {
  tagName?: string;
  isContentEditable?: boolean;
  selectionStart?: number | null;
  selectionEnd?: number | null;
  contains?(other: unknown): boolean;
}

function isTextField(element: MaybeField | null): boolean {
  if (element === null || typeof element !== "object") return false;
  const tag = element.tagName?.toUpperCase();
  return tag === "INPUT" || tag === "TEXTAREA" || element.isContentEditable === true;
}

/**
 * The text field a clipboard event belongs to, or nothing. WebKit aims the event at the page's
 * selection, which a field hidden with the focus in it keeps: only a field that holds the focus
 * (or content inside the focused editable) copies and pastes as usual.
 */
function focusedField(event: ClipboardEvent, page: ClipboardPage): MaybeField | null {
  const target = event.target as MaybeField | null;
  const focused = page.activeElement as MaybeField | null;
  if (!isTextField(target) || !isTextField(focused) || focused === null) return null;
  return focused === target || focused.contains?.(target) === true ? focused : null;
}

/** Whether a default copy would copy anything: text selected in the field, else on the page. */
function hasSelectedText(field: MaybeField | null, page: ClipboardPage): boolean {
  const start = field?.selectionStart;
  const end = field?.selectionEnd;
  if (typeof start === "number" && typeof end === "number") return start !== end;
  const selection = page.getSelection();
  return selection !== null && selection.rangeCount > 0 && !selection.isCollapsed;
}

/** Installs the document's copy and paste handlers; answers a function that removes them. */
export function bindClipboard(
  workspace: ClipboardWorkspace,
  hooks: ClipboardHooks,
  page: ClipboardPage = document,
): () => void {
  const onCopy = (event: ClipboardEvent): void => {
    // A field or editor that put its own text on the clipboard has dealt with the copy.
    if (event.defaultPrevented) return;
    const field = focusedField(event, page);
    const text =
      field !== null || hooks.canvasHidden()
        ? undefined
        : (hooks.copyInk() ?? workspace.selectionAsClipboardText());
    if (text) {
      if (!event.clipboardData) return;
      event.clipboardData.setData("text/plain", text);
      event.preventDefault();
      return;
    }
    // With nothing selected WebKit's own copy empties the system clipboard; a copy that
    // puts nothing there leaves what the user copied elsewhere.
    if (!hasSelectedText(field, page)) event.preventDefault();
  };
  const onPaste = (event: ClipboardEvent): void => {
    // A field or editor that took the text has dealt with the paste, even if its handler
    // has since taken the field out of the page.
    if (event.defaultPrevented || focusedField(event, page) !== null) return;
    const hidden = hooks.canvasHidden();
    const data = event.clipboardData;
    if (!data) return;
    const files = Array.from(data.files ?? []);
    if (files.length > 0) {
      if (hidden && hooks.takesFilesWhileHidden?.() !== true) return;
      event.preventDefault();
      hooks.pasteFiles(files);
      return;
    }
    if (hidden) return;
    const text = data.getData("text/plain");
    if (text === "") return;
    event.preventDefault();
    if (hooks.pasteInk(text)) return;
    void workspace.pasteText(text, workspace.app.placementPoint);
  };
  page.addEventListener("copy", onCopy as EventListener);
  page.addEventListener("paste", onPaste as EventListener);
  return () => {
    page.removeEventListener("copy", onCopy as EventListener);
    page.removeEventListener("paste", onPaste as EventListener);
  };
}

/** One canvas as the Progress view reads it. */
export interface CanvasExport {
  id: string;
  title: string;
  cards: readonly Card[];
  archived: Card[];
  groups: Group[];
  events: unknown[];
}

/** What `canvasExport` reads through the data store. */
export interface CanvasExportStore {
  loadScene(canvasId: string): Promise<Scene>;
  listArchive(canvasId: string): Promise<readonly { card: Card }[]>;
  readProgress(canvasId: string): Promise<unknown[]>;
}

export async function canvasExport(
  store: CanvasExportStore,
  canvas: { id: string; title: string },
): Promise<CanvasExport> {
  const [scene, archive, events] = await Promise.all([
    store.loadScene(canvas.id),
    store.listArchive(canvas.id),
    store.readProgress(canvas.id),
  ]);
  return {
    id: canvas.id,
    title: canvas.title,
    cards: orderedSceneCards(scene),
    archived: archive.map((entry) => entry.card),
    groups: [...scene.groups.values()],
    events,
  };
}
