// The card reader on the main page: built when a card is first opened (or once the page is
// idle), told of every request to open a card, every change and removal of cards and the
// window's focus, and given what it reads of the open canvas session once that session exists.
import type { CanvasController } from "../canvas/controller";
import type { Card } from "../model/card";
import { cardDocumentFile, openModeOf } from "../model/cardOpen";
import { attachmentTitle, findAttachment } from "../model/attachments";
import { defaultRates } from "../model/rates";
import { openInDataFolder, shellCan } from "../shell";
import { CardReader } from "../reader/cardReader";
import { createReaderDocuments } from "../documents/readerDocuments";
import type { ReaderHooks } from "../reader/readerPorts";
import type { KeyReader } from "../input/keyboard";
import type { Workspace } from "./session/workspace";
import { reasonOf, type NoticeReader } from "./openOutside";
import { LateView } from "../controls/lateView";
import type { ReaderPlace } from "./pagePlace";

export interface ReaderWiring {
  /** The reader, made when it is first needed. */
  reader: LateView<CardReader>;
  keys: KeyReader;
  /** The card the reader shows: none while it is closed, or before it is made. */
  openCardId(): string | null;
  close(): void;
  /** Notices go into the reader while it is open. */
  notices: NoticeReader;
  /** Gives the reader the open canvas session. */
  connect(workspace: Workspace, report: (message: string) => void): void;
  /** Where the reader is: the card it shows and whether on its notes; none while closed. */
  place(): ReaderPlace | undefined;
  /** Hears the reader open a card or close. */
  onChange(listener: () => void): void;
}

/** A file the reader asked the system to open: named by what the user knows it as. */
function openFailureText(what: string, path: string, error: unknown): string {
  return `Pellory couldn't open ${what} in its default app: ${reasonOf(error)}. The file is ${path}`;
}

/** The reader's hooks before the session opens: nothing to read yet. */
function idleHooks(): ReaderHooks {
  return {
    coverBytes: async () => undefined,
    rates: () => defaultRates,
    openWithSystem: () => undefined,
    openAttachment: () => undefined,
    bookView: () => "scroll",
    setBookView: () => undefined,
    closed: () => undefined,
  };
}

function sessionHooks(
  workspace: Workspace,
  report: (message: string) => void,
  closed: () => void,
): ReaderHooks {
  const canvasId = () => workspace.current.id;
  const openPath = async (path: string | undefined, what: string) => {
    if (!shellCan("open_in_data_folder")) return;
    if (path === undefined) {
      report(`Pellory can't find ${what} in its canvas's folder.`);
      return;
    }
    await openInDataFolder(path).catch((error: unknown) =>
      report(openFailureText(what, path, error)),
    );
  };
  return {
    coverBytes: async (card: Card) =>
      card.cover === undefined ? undefined : workspace.store.readAsset(canvasId(), card.cover),
    rates: () => workspace.settings.rates,
    openWithSystem: (card) =>
      void workspace.store
        .filePathOf(canvasId(), card)
        .then((path) => openPath(path, `the file of “${card.title.trim() || "Untitled card"}”`)),
    openAttachment: (cardId, attachmentId) => {
      const card = workspace.app.scene.cards.get(cardId);
      const attachment = card === undefined ? undefined : findAttachment(card, attachmentId);
      if (attachment === undefined || attachment.kind === "link") return;
      void workspace.store.serveFile(canvasId(), attachment.path).then((served) => {
        served?.release();
        return openPath(served?.absolutePath, `the attachment “${attachmentTitle(attachment)}”`);
      });
    },
    makeCard: (cardId, attachmentId) => workspace.makeCardFromAttachment(cardId, attachmentId),
    bookView: () => workspace.settings.bookView,
    setBookView: (mode) => workspace.updateSettings({ bookView: mode }),
    closed,
  };
}

export function buildReader(
  stage: HTMLElement,
  controller: CanvasController,
  onClosed: () => void,
): ReaderWiring {
  let hooks = idleHooks();
  const listeners: (() => void)[] = [];
  const changed = () => {
    for (const listener of listeners) listener();
  };
  const lateHooks: ReaderHooks = {
    coverBytes: (card) => hooks.coverBytes(card),
    rates: () => hooks.rates(),
    openWithSystem: (card) => hooks.openWithSystem(card),
    openAttachment: (cardId, attachmentId) => hooks.openAttachment(cardId, attachmentId),
    makeCard: (cardId, attachmentId) => hooks.makeCard?.(cardId, attachmentId),
    bookView: () => hooks.bookView(),
    setBookView: (mode) => hooks.setBookView(mode),
    closed: () => {
      hooks.closed();
      changed();
    },
  };
  const reader = new LateView(() => {
    const made = new CardReader(stage, controller, lateHooks);
    made.useDocuments(createReaderDocuments);
    return made;
  });
  controller.onOpenCard((id, page) => {
    reader.get().open(id, page === "notes" ? "notes" : "content");
    changed();
  });
  controller.onOpenContent((id) => {
    const card = controller.scene.cards.get(id);
    if (card === undefined) return;
    const mode = openModeOf(card);
    if (mode !== "reader" && mode !== "player") return;
    reader.get().open(id, cardDocumentFile(card) !== undefined ? "read" : "content");
    changed();
  });
  // A reader not yet made shows no card, so changes, removals and the focus pass it by.
  controller.onCardChange((card) => reader.built?.cardChanged(card));
  controller.onCardRemove((card) => {
    reader.built?.cardRemoved(card.id);
    changed();
  });
  window.addEventListener("focus", () => reader.built?.reload());
  const keys: KeyReader = {
    isOpen: () => reader.built?.isOpen ?? false,
    undo: () => reader.built?.undo(),
    redo: () => reader.built?.redo(),
    escape: () => reader.built?.escape(),
    togglePlayback: () => reader.built?.togglePlayback() ?? false,
    stepAttachment: (step) => reader.built?.stepAttachment(step) ?? false,
    turnPage: (step, byArrow) => reader.built?.turnPage(step, byArrow ?? false) ?? false,
    toggleAttachments: () => reader.built?.toggleAttachments(),
  };
  return {
    reader,
    keys,
    openCardId: () => reader.built?.openCardId ?? null,
    close: () => reader.built?.close(),
    notices: {
      get isOpen() {
        return reader.built?.isOpen ?? false;
      },
      tell: (text) => reader.get().tell(text),
    },
    connect(workspace, report) {
      hooks = sessionHooks(workspace, report, onClosed);
      // Closing hands over the place read and the note being written while their card is there.
      workspace.onLeave(() => reader.built?.close());
    },
    place() {
      const built = reader.built;
      const cardId = built?.openCardId ?? null;
      if (built === undefined || cardId === null) return undefined;
      const page = built.currentPage;
      return { cardId, notes: page === "attachments" || page === "viewer" };
    },
    onChange: (listener) => listeners.push(listener),
  };
}
