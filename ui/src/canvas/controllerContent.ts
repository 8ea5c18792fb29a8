// The canvas controller's content side: a card's text, notes and attachments read through
// loaders the canvas session installs, edits handed to listeners that turn them into
// writes, task ticks in order, a playback as one undo step, and requests to open a card.
import type { Attachment, Card } from "../model/card";
import {
  addAttachments,
  attachmentPreview,
  findAttachment,
  removeCardAttachment,
  createNoteAttachment,
} from "../model/attachments";
import { cardDocumentFile, cardMediaFile, cardTextFile } from "../model/cardOpen";
import { attachmentNotePath } from "../model/paths";
import { cardProgress, isCardDone, isMediaCard, withProgress } from "../model/progress";
import { TaskToggleQueue } from "../model/taskBoxes";
import { applyTextEstimate } from "../model/textCards";
import { textHead, type TextHead } from "../model/textHead";
import type {
  ContentFile,
  ContentLoader,
  DocumentServer,
  FileServer,
  ServedDataFile,
  MediaLoader,
  PlayableSource,
  ReaderPage,
} from "./contentPorts";
import type { ControllerCore } from "./controllerCore";
import type { CanvasState } from "./controllerState";
import type { HistoryPart } from "./controllerHistory";
import { resizeTweenMs, type ModelPart } from "./controllerModel";
import type { MotionPart } from "./controllerMotion";
import type { ViewPart } from "./controllerView";
import { Registry } from "./notifications";
import { changeLabel } from "./stepLabels";

export type { FreshNote } from "./controllerState";

type NoteAttachment = Extract<Attachment, { kind: "note" }>;

/** The registries of the content side, by the name the program registers with. */
class ContentNotifications {
  readonly contentChange = new Registry<[card: Card, text: string]>();
  readonly noteChange = new Registry<[path: string, text: string]>();
  readonly contentFinish = new Registry<[card: Card, text: string]>();
  readonly noteFinish = new Registry<[card: Card, path: string, text: string]>();
  readonly openCard = new Registry<[cardId: string, page: ReaderPage, newNote: boolean]>();
  readonly openContent = new Registry<[cardId: string]>();
  readonly revealCard = new Registry<[cardId: string]>();
  readonly findTitle = new Registry<[cardId: string]>();
}

export class ContentPart {
  readonly ticks = new TaskToggleQueue();
  private readonly content = new ContentNotifications();

  readonly onContentChange = this.content.contentChange.add.bind(this.content.contentChange);
  readonly onNoteChange = this.content.noteChange.add.bind(this.content.noteChange);
  readonly onContentFinish = this.content.contentFinish.add.bind(this.content.contentFinish);
  readonly onNoteFinish = this.content.noteFinish.add.bind(this.content.noteFinish);
  readonly onOpenCard = this.content.openCard.add.bind(this.content.openCard);
  readonly onOpenContent = this.content.openContent.add.bind(this.content.openContent);
  readonly onRevealCard = this.content.revealCard.add.bind(this.content.revealCard);
  readonly onFindTitle = this.content.findTitle.add.bind(this.content.findTitle);

  constructor(
    private readonly core: ControllerCore,
    private readonly state: CanvasState,
    private readonly history: HistoryPart,
    private readonly view: ViewPart,
    private readonly model: ModelPart,
    private readonly motion: MotionPart,
  ) {}

  /** Forgets the fresh note, for a scene loaded afresh. */
  reset(): void {
    this.state.freshNote = null;
  }

  // Installation.

  setTextLoader(loader: ContentLoader): void {
    this.state.textLoader = loader;
  }

  setMediaLoader(loader: MediaLoader): void {
    this.state.mediaLoader = loader;
  }

  setFileServer(server: FileServer): void {
    this.state.fileServer = server;
  }

  setDocumentServer(server: DocumentServer): void {
    this.state.documentServer = server;
  }

  // Loading: unknown cards and missing loaders give the empty text or nothing.

  /** The text of the card's own file, or the empty text. */
  async loadContent(id: string): Promise<string> {
    const card = this.core.card(id);
    if (card === undefined || this.state.textLoader === null) return "";
    return this.state.textLoader.content(card);
  }

  /** The start of the card's own text, at most `maxBytes` bytes; the empty text when none. */
  async loadContentHead(id: string, maxBytes: number): Promise<TextHead> {
    const card = this.core.card(id);
    const loader = this.state.textLoader;
    if (card === undefined || loader === null) return { text: "", whole: true };
    if (loader.contentHead !== undefined) return loader.contentHead(card, maxBytes);
    return textHead(await loader.content(card), maxBytes);
  }

  async contentFile(id: string, name?: string): Promise<ContentFile | undefined> {
    const card = this.core.card(id);
    if (card === undefined || this.state.textLoader?.file === undefined) return undefined;
    return this.state.textLoader.file(card, name);
  }

  async loadNote(id: string, noteId: string): Promise<string> {
    const card = this.core.card(id);
    const note = card === undefined ? undefined : this.noteOf(card, noteId);
    if (card === undefined || note === undefined || this.state.textLoader?.note === undefined)
      return "";
    return this.state.textLoader.note(card, note.path);
  }

  noteOf(card: Card, noteId: string): NoteAttachment | undefined {
    const attachment = findAttachment(card, noteId);
    return attachment?.kind === "note" ? attachment : undefined;
  }

  async loadMedia(id: string): Promise<PlayableSource | undefined> {
    const card = this.core.card(id);
    const path = card === undefined ? undefined : cardMediaFile(card);
    return path === undefined ? undefined : this.play(path);
  }

  /** The card's document, served for reading, with its path in the data folder. */
  async loadDocument(id: string): Promise<ServedDataFile | undefined> {
    const card = this.core.card(id);
    const path = card === undefined ? undefined : cardDocumentFile(card);
    const server = this.state.documentServer;
    return path === undefined || server === null ? undefined : server(path);
  }

  async loadAttachment(id: string, attachmentId: string): Promise<string | undefined> {
    const attachment = this.attachmentOf(id, attachmentId);
    if (attachment === undefined || attachment.kind === "link") return undefined;
    return this.serve(attachment.path);
  }

  /** A recording attached to the card, served for playing as the card's own recording is. */
  async loadAttachmentMedia(id: string, attachmentId: string): Promise<PlayableSource | undefined> {
    const attachment = this.attachmentOf(id, attachmentId);
    if (attachment === undefined || attachment.kind === "link") return undefined;
    return this.play(attachment.path);
  }

  async loadAttachmentPreview(id: string, attachmentId: string): Promise<string | undefined> {
    const attachment = this.attachmentOf(id, attachmentId);
    const preview = attachment === undefined ? undefined : attachmentPreview(attachment);
    return preview === undefined ? undefined : this.serve(preview);
  }

  private attachmentOf(id: string, attachmentId: string): Attachment | undefined {
    const card = this.core.card(id);
    return card === undefined ? undefined : findAttachment(card, attachmentId);
  }

  private async serve(path: string): Promise<string | undefined> {
    return this.state.fileServer === null ? undefined : this.state.fileServer(path);
  }

  private async play(path: string): Promise<PlayableSource | undefined> {
    return this.state.mediaLoader === null ? undefined : this.state.mediaLoader(path);
  }

  // Text edits.

  setContent(id: string, text: string): void {
    const card = this.core.card(id);
    if (card === undefined) return;
    this.content.contentChange.emit(card, text);
    this.view.stage?.nearLayer.contentChanged(id);
  }

  /** The text changed on disk: only the close-up card shows it again. */
  reloadContent(id: string): void {
    this.view.stage?.nearLayer.contentChanged(id);
  }

  /**
   * Flips the index-th task box of the card's own file, one tick after another, and only
   * when the file still holds the text the user saw; answers the text now stored.
   */
  async tickTask(id: string, index: number, shown: string): Promise<string> {
    const hook = this.core.hooks.content?.tickTask;
    if (hook !== undefined) return hook(id, index, shown);
    const card = this.core.card(id);
    if (card === undefined || cardTextFile(card) === undefined) return shown;
    return this.ticks.tick(index, shown, {
      read: () => this.loadContent(id),
      write: async (text) => this.setContent(id, text),
    });
  }

  finishContent(id: string, text: string): void {
    const card = this.core.card(id);
    if (card !== undefined) this.content.contentFinish.emit(card, text);
  }

  // Notes.

  /** Adds an empty note as a draft file and one undo step; answers the note's id. */
  addNote(id: string): string | undefined {
    const card = this.core.card(id);
    if (card === undefined) return undefined;
    const note = createNoteAttachment(
      (noteId) => attachmentNotePath(card.id, noteId),
      new Date(this.core.clock.wallNow()),
    );
    this.model.updateCard(addAttachments(card, [note]), "add-note");
    const step = this.state.history.last;
    this.state.freshNote = step === undefined ? null : { noteId: note.id, step };
    return note.id;
  }

  setNote(id: string, noteId: string, text: string): void {
    const card = this.core.card(id);
    const note = card === undefined ? undefined : this.noteOf(card, noteId);
    if (note !== undefined) this.content.noteChange.emit(note.path, text);
  }

  /**
   * Ends a note's writing. Text is handed over; a fresh note left empty goes without a
   * trace in the undo history; any other note left empty is removed as a step.
   */
  finishNote(id: string, noteId: string, text: string): void {
    const card = this.core.card(id);
    const note = card === undefined ? undefined : this.noteOf(card, noteId);
    if (card === undefined || note === undefined) return;
    const fresh = this.state.freshNote?.noteId === noteId ? this.state.freshNote : null;
    if (text.trim() !== "") {
      // Its text is finished, so it is no longer a fresh note: clearing it later is a step.
      if (fresh !== null) this.state.freshNote = null;
      this.setNote(id, noteId, text);
      this.core.usage.feature("note");
      this.content.noteFinish.emit(card, note.path, text);
      return;
    }
    if (fresh !== null && fresh.step === this.state.history.last) {
      this.state.freshNote = null;
      this.state.history.dropLast();
      this.state.groupsStep = null;
      this.model.updateCard(removeCardAttachment(card, noteId));
      this.core.notify.attachmentPurge.emit([note.path]);
      return;
    }
    this.removeAttachment(id, noteId);
  }

  // Attachments.

  attach(id: string, attachments: readonly Attachment[]): void {
    const card = this.core.card(id);
    if (card === undefined || attachments.length === 0) return;
    if (attachments.some((attachment) => attachment.kind !== "note")) {
      this.core.usage.feature("attachment");
    }
    this.model.updateCard(addAttachments(card, attachments), "attach");
  }

  /** Removes an attachment as one step; its files stay until no undo step names them. */
  removeAttachment(id: string, attachmentId: string): void {
    const card = this.core.card(id);
    const attachment = card === undefined ? undefined : findAttachment(card, attachmentId);
    if (card === undefined || attachment === undefined) return;
    const kind = attachment.kind === "note" ? "remove-note" : "remove-attachment";
    this.model.updateCard(removeCardAttachment(card, attachmentId), kind);
  }

  // Playback and reading positions.

  /**
   * A position report: the card's progress is stored and logged, and recorded only at the end.
   * A done card stays done: playing or reading it again reports where the user is, not a wish
   * to take back the finish, which only the card's own progress controls make.
   */
  setPlaybackPosition(id: string, fraction: number): void {
    const card = this.core.card(id);
    if (card === undefined) return;
    if (isMediaCard(card)) this.core.usage.feature("played-media");
    if (isCardDone(card)) return;
    if (this.state.playback?.id !== id) {
      // A playback of another card that was never ended still gets its one step.
      if (this.state.playback !== null) this.endPlayback(this.state.playback.id);
      this.state.playback = { id, before: card };
    }
    this.core.usage.tracker("position");
    const stored = this.model.updateCard(withProgress(card, fraction));
    this.core.logProgress(stored);
  }

  /** Ends a playback: a changed progress becomes one undo step for the whole stretch. */
  endPlayback(id: string): void {
    const playback = this.state.playback;
    if (playback === null || playback.id !== id) return;
    this.state.playback = null;
    const card = this.core.card(id);
    if (card === undefined || cardProgress(card) === cardProgress(playback.before)) return;
    this.history.record(changeLabel("progress", [card]), [
      { id, before: playback.before, after: card },
    ]);
  }

  // Requests: each only for a card on the canvas, told to its listeners.

  openCard(id: string, page: ReaderPage = "content", newNote = false): void {
    const hook = this.core.hooks.content?.openCard;
    if (hook !== undefined) return hook(id, page, newNote);
    if (this.state.scene.cards.has(id)) this.content.openCard.emit(id, page, newNote);
  }

  openContent(id: string): void {
    const hook = this.core.hooks.content?.openContent;
    if (hook !== undefined) return hook(id);
    if (this.state.scene.cards.has(id)) this.content.openContent.emit(id);
  }

  revealCard(id: string): void {
    if (this.state.scene.cards.has(id)) this.content.revealCard.emit(id);
  }

  findTitle(id: string): void {
    if (this.state.scene.cards.has(id)) this.content.findTitle.emit(id);
  }

  /** Sizes a text card to its text, once the text has loaded and if the card is still there. */
  async sizeToContent(id: string): Promise<void> {
    const text = await this.loadContent(id);
    const card = this.core.card(id);
    if (card === undefined) return;
    const next = applyTextEstimate(card, text, this.state.rates(), this.core.nowDate());
    this.history.record(changeLabel("resize", [next]), [{ id, before: card, after: next }]);
    this.motion.animateCardTo(next, resizeTweenMs);
  }

  // Editing in the close-up card.

  editUnits(id: string): void {
    const hook = this.core.hooks.content?.editUnits;
    if (hook !== undefined) return hook(id);
    if (!this.state.scene.cards.has(id)) return;
    if (this.view.detailLevelOf(id) !== "near") this.motion.fitCard(id);
    this.view.stage?.nearLayer.editUnits(id);
  }

  editContent(id: string, placeholder?: string): void {
    const hook = this.core.hooks.content?.editContent;
    if (hook !== undefined) return hook(id, placeholder);
    if (!this.state.scene.cards.has(id)) return;
    this.view.select(id);
    if (this.view.detailLevelOf(id) !== "near") this.motion.fitCard(id);
    this.view.stage?.nearLayer.editContent(id, placeholder);
  }

  /**
   * Keys typed from now until the writer asked for next opens are its text: for a card being
   * made, which the user starts writing into at once.
   */
  holdTyping(): void {
    this.view.stage?.nearLayer.typeAhead.hold();
  }

  /**
   * A press that may open a writer once it ends (a drawn card, a double-click's card, a label):
   * keys that come from now wait until that writer takes them, or until it is known that none
   * opens, as keys typed after the release may reach the page before it.
   */
  holdKeysBack(): void {
    this.view.stage?.nearLayer.typeAhead.holdBack();
  }

  /** Lets the keys held back go on, to where the focus is: a writer that has just taken it. */
  letKeysGo(): void {
    this.view.stage?.nearLayer.typeAhead.letGo();
  }

  /** Gives the keys held for a writer back to the canvas: no writer is coming. */
  dropTyping(): void {
    this.view.stage?.nearLayer.typeAhead.drop();
  }

  /**
   * For a card made after a press ended the writing of the keys held for it: the card takes
   * them as its text and its writer does not open. Answers whether that was so.
   */
  endTypingFor(id: string): boolean {
    return this.view.stage?.nearLayer.endTypingFor(id) ?? false;
  }

  /** Whether keys are held for this card (or one being made) whose writing has not ended. */
  holdsTypingFor(id: string): boolean {
    return this.view.stage?.nearLayer.holdsTypingFor(id) ?? false;
  }

  isWriting(id: string): boolean {
    return this.view.stage?.nearLayer.isWriting(id) ?? false;
  }

  /**
   * Ends all writing now as Escape does, with every key typed into it, those held for a card
   * still being made going to `madeId`: for the end of the application.
   */
  endAllWriting(madeId?: string): void {
    this.view.stage?.nearLayer.endAllWriting(madeId);
  }

  finishWriting(id: string): void {
    this.view.stage?.nearLayer.finishWriting(id);
  }
}
