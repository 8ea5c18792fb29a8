// The canvas controller: the one owner of the open canvas's scene. Every change to cards,
// Focus and ink goes through one of its operations, which changes the scene, asks for a
// frame, tells the listeners, records an undo step where the change is undoable and lets
// proximity grouping run again. It is made of parts that share one core: the model side
// (card, Focus and ink edits), proximity groups, the undo history, the view (stage, selection,
// frames) and the content side (texts, notes, attachments, requests). Its state lives in one
// record the parts receive; callers read it through getters and only the operations change it.
// Callers use the groups, undo and view parts directly (`controller.view.select(id)`); the
// model and content operations, and those a subclass overrides, stand on the controller.
import type { Attachment, Card, Group, PresetKey } from "../model/card";
import type { GroupOutlineStyle } from "../model/groupOutline";
import type { Ink } from "../model/ink";
import type { ReadingRates } from "../model/rates";
import type { Point, Rect, Size } from "../model/rect";
import { createScene } from "../model/scene";
import type { Scene } from "../model/scene";
import type { TaskToggleQueue } from "../model/taskBoxes";
import type { TextHead } from "../model/textHead";
import type { SpeedChoice } from "../model/timeModel";
import type { Camera, DetailLevel, Insets, Viewport } from "./camera";
import type {
  ContentFile,
  ContentLoader,
  FileServer,
  MediaLoader,
  PlayableSource,
  ReaderPage,
} from "./contentPorts";
import { ContentPart } from "./controllerContent";
import { ControllerCore } from "./controllerCore";
import { GroupPart } from "./controllerGroups";
import { HistoryPart } from "./controllerHistory";
import { ModelPart, type CardMove } from "./controllerModel";
import { CanvasState, type CameraFlight, type CardTween, type FreshNote } from "./controllerState";
import {
  FrameRelay,
  ViewPart,
  type CanvasControllerOptions,
  type CoverPicture,
} from "./controllerView";
import type { HistoryStep, UndoHistory } from "./history";
import type { NearController } from "./near/nearController";
import type { Origin, Registry } from "./notifications";
import type { MotionPreference } from "./ports";
import type { GroupHandle, InkMarks, InkView, RenderStats } from "./renderFrame";
import type { ChangeKind } from "./stepLabels";

export { resizeTweenMs, type CardMove } from "./controllerModel";
export { liftMs, type CanvasControllerOptions, type CoverPicture } from "./controllerView";

/** The registration of one notification: adds a listener for good. */
type Listen<A extends unknown[]> = Registry<A>["add"];

function listenTo<A extends unknown[]>(registry: Registry<A>): Listen<A> {
  return registry.add.bind(registry);
}

export class CanvasController implements NearController {
  readonly root: HTMLElement | null;
  private readonly state = new CanvasState();
  private readonly core: ControllerCore;
  /** Proximity groups: regrouping, moves, titles and the groups' memory. */
  readonly groups: GroupPart;
  /** The undo history: recording, undo and redo, and editing the last step. */
  readonly steps: HistoryPart;
  private readonly model: ModelPart;
  /** The view: stage, selection and transient states, hit tests and the frame. */
  readonly view: ViewPart;
  private readonly content: ContentPart;

  // Registration of the change notifications.
  readonly onCardChange: Listen<[card: Card]>;
  readonly onCardRemove: Listen<Parameters<ControllerCore["notify"]["cardRemove"]["emit"]>>;
  readonly onCardRestore: Listen<[card: Card, origin: Origin]>;
  readonly onCardPurge: Listen<[cardId: string]>;
  readonly onAttachmentPurge: Listen<[paths: string[]]>;
  readonly onProgress: Listen<Parameters<ControllerCore["notify"]["progress"]["emit"]>>;
  readonly onNowChange: Listen<[ids: string[], save: boolean]>;
  readonly onNowFull: Listen<[wanted: string[], room: number]>;
  readonly onInkChange: Listen<[ink: Ink]>;
  readonly onGroupsChange: Listen<[changed: Group[], removed: string[]]>;
  readonly onCameraChange: Listen<[camera: Camera]>;
  readonly onFrame: Listen<[]>;
  readonly onContentChange: ContentPart["onContentChange"];
  readonly onNoteChange: ContentPart["onNoteChange"];
  readonly onContentFinish: ContentPart["onContentFinish"];
  readonly onNoteFinish: ContentPart["onNoteFinish"];
  readonly onOpenCard: ContentPart["onOpenCard"];
  readonly onOpenContent: ContentPart["onOpenContent"];
  readonly onRevealCard: ContentPart["onRevealCard"];
  readonly onFindTitle: ContentPart["onFindTitle"];

  constructor(root: HTMLElement | null = null, options: CanvasControllerOptions = {}) {
    this.root = root;
    const relay = new FrameRelay();
    const state = this.state;
    const core = new ControllerCore(state, { ...options, frames: options.frames ?? relay });
    this.core = core;
    this.groups = new GroupPart(core, state);
    this.steps = new HistoryPart(core, state, this.groups);
    this.model = new ModelPart(core, state, this.groups, this.steps);
    this.view = new ViewPart(
      core,
      state,
      this.groups,
      relay,
      root,
      this,
      (nowMs) => this.view.frame(nowMs),
      options,
    );
    this.content = new ContentPart(core, state, this.steps, this.view, this.model);

    const notify = core.notify;
    this.onCardChange = listenTo(notify.cardChange);
    this.onCardRemove = listenTo(notify.cardRemove);
    this.onCardRestore = listenTo(notify.cardRestore);
    this.onCardPurge = listenTo(notify.cardPurge);
    this.onAttachmentPurge = listenTo(notify.attachmentPurge);
    this.onProgress = listenTo(notify.progress);
    this.onNowChange = listenTo(notify.nowChange);
    this.onNowFull = listenTo(notify.nowFull);
    this.onInkChange = listenTo(notify.inkChange);
    this.onGroupsChange = listenTo(notify.groupsChange);
    this.onCameraChange = listenTo(notify.cameraChange);
    this.onFrame = listenTo(notify.frame);
    const content = this.content;
    this.onContentChange = content.onContentChange;
    this.onNoteChange = content.onNoteChange;
    this.onContentFinish = content.onContentFinish;
    this.onNoteFinish = content.onNoteFinish;
    this.onOpenCard = content.onOpenCard;
    this.onOpenContent = content.onOpenContent;
    this.onRevealCard = content.onRevealCard;
    this.onFindTitle = content.onFindTitle;
  }

  // State, read-only.

  get reducedMotion(): MotionPreference {
    return this.core.reducedMotion;
  }
  get fixedLevel(): DetailLevel | undefined {
    return this.core.fixedLevel;
  }
  get scene(): Scene {
    return this.state.scene;
  }
  /** The undo history of the open canvas, installed by the canvas session. */
  get history(): UndoHistory {
    return this.state.history;
  }
  /** False only while a step is being applied: nothing is recorded then. */
  get recording(): boolean {
    return this.state.recording;
  }
  /** The undo step that the next settled group change belongs to. */
  get groupsStep(): HistoryStep | null {
    return this.state.groupsStep;
  }
  get orderDirty(): boolean {
    return this.state.orderDirty;
  }
  get finishedAtMs(): ReadonlyMap<string, number> {
    return this.state.finishedAtMs;
  }
  get outIds(): ReadonlySet<string> {
    return this.state.outIds;
  }
  get resolvingIds(): ReadonlySet<string> {
    return this.state.resolvingIds;
  }
  get camera(): Camera {
    return this.state.camera;
  }
  get viewport(): Viewport {
    return this.state.viewport;
  }
  get insets(): Insets {
    return this.state.insets;
  }
  get fly(): CameraFlight | null {
    return this.state.fly;
  }
  get tweens(): ReadonlyMap<string, CardTween> {
    return this.state.tweens;
  }
  get detailLevels(): ReadonlyMap<string, DetailLevel> {
    return this.state.detailLevels;
  }
  get selectedIds(): ReadonlySet<string> {
    return this.state.selectedIds;
  }
  get selectedId(): string | null {
    return this.state.selectedId;
  }
  get hoverId(): string | null {
    return this.state.hoverId;
  }
  get hoverGroupId(): string | null {
    return this.state.hoverGroupId;
  }
  get dropTargetId(): string | null {
    return this.state.dropTargetId;
  }
  get pointerScreen(): Point | null {
    return this.state.pointerScreen;
  }
  get playback(): { readonly id: string; readonly before: Card } | null {
    return this.state.playback;
  }
  get allCards(): readonly Card[] {
    return this.core.allCards;
  }
  get nowIds(): readonly string[] {
    return this.core.nowIds;
  }
  get ink(): Ink {
    return this.core.ink;
  }
  /** Where pasted and dropped material lands: under the pointer, else at the view's centre. */
  get placementPoint(): Point {
    return this.core.placementPoint;
  }

  get frameCovers(): ReadonlyMap<string, CoverPicture> {
    return this.state.frameCovers;
  }
  get dpr(): number {
    return this.state.dpr;
  }
  /** The cards drawn in the last frame: the flat ones in drawing order, then the lifted ones. */
  get visible(): readonly Card[] {
    return this.state.visible;
  }
  get draggingGroupId(): string | null {
    return this.state.draggingGroupId;
  }
  get renamingGroupId(): string | null {
    return this.state.renamingGroupId;
  }
  get resizingId(): string | null {
    return this.state.resizingId;
  }
  get groupOutlineStyle(): GroupOutlineStyle {
    return this.state.groupOutlineStyle;
  }
  get inkView(): InkView {
    return this.state.inkView;
  }
  get groupHandles(): readonly GroupHandle[] {
    return this.state.groupHandles;
  }
  get inkMarks(): InkMarks {
    return this.state.inkMarks;
  }
  get lastStats(): RenderStats {
    return this.state.lastStats;
  }
  get lastReportedCamera(): Camera | null {
    return this.state.lastReportedCamera;
  }

  get textLoader(): ContentLoader | null {
    return this.state.textLoader;
  }
  get mediaLoader(): MediaLoader | null {
    return this.state.mediaLoader;
  }
  get fileServer(): FileServer | null {
    return this.state.fileServer;
  }
  get freshNote(): FreshNote | null {
    return this.state.freshNote;
  }
  get ticks(): TaskToggleQueue {
    return this.content.ticks;
  }

  get rates(): () => ReadingRates {
    return this.state.rates;
  }
  get nowLimit(): () => number {
    return this.state.nowLimit;
  }
  get nowCapacity(): number {
    return this.model.nowCapacity;
  }

  // Loading and installation.

  /** Replaces the whole scene and starts the view afresh; grouping state is cleared. */
  loadScene(scene: Scene = createScene([], []), camera?: Camera): void {
    this.core.resetScene(scene);
    this.groups.clear();
    this.view.resetView();
    this.content.reset();
    if (camera !== undefined) this.core.setCamera(camera);
    else this.core.fitAllNow();
    this.core.notify.nowChange.emit([...scene.now], false);
  }

  insertCards(cards: readonly Card[]): void {
    this.model.insertCards(cards);
  }
  setNowIds(ids: readonly string[]): void {
    this.model.setNowIds(ids);
  }
  loadInk(ink: Ink): void {
    this.model.loadInk(ink);
  }
  setRates(fn: () => ReadingRates): void {
    this.model.setRates(fn);
  }
  setNowLimit(fn: () => number): void {
    this.model.setNowLimit(fn);
  }
  setTextLoader(loader: ContentLoader): void {
    this.content.setTextLoader(loader);
  }
  setMediaLoader(loader: MediaLoader): void {
    this.content.setMediaLoader(loader);
  }
  setFileServer(server: FileServer): void {
    this.content.setFileServer(server);
  }

  // Card edits.

  updateCard(card: Card, kind?: ChangeKind, key?: string): Card {
    return this.model.updateCard(card, kind, key);
  }
  replaceCard(card: Card): void {
    this.model.replaceCard(card);
  }
  setCardPositions(moves: readonly CardMove[]): void {
    this.model.setCardPositions(moves);
  }
  setCardPosition(id: string, x: number, y: number): void {
    this.model.setCardPosition(id, x, y);
  }
  resizeCard(id: string, size: Size): void {
    this.model.resizeCard(id, size);
  }
  setHours(id: string, hours: number): void {
    this.model.setHours(id, hours);
  }
  setUnits(id: string, text: string): void {
    this.model.setUnits(id, text);
  }
  toggleUnit(id: string, unitId: string): void {
    this.model.toggleUnit(id, unitId);
  }
  setProgress(id: string, fraction: number): void {
    this.model.setProgress(id, fraction);
  }
  setDone(id: string, done: boolean): void {
    this.model.setDone(id, done);
  }
  setPositionTracking(id: string, on: boolean): void {
    this.model.setPositionTracking(id, on);
  }
  setReadingSpeed(id: string, preset: PresetKey | undefined): void {
    this.model.setReadingSpeed(id, preset);
  }
  setPages(id: string, pages: number): void {
    this.model.setPages(id, pages);
  }
  rederive(current: Card, next: Card): void {
    this.model.rederive(current, next);
  }
  sizeToContent(id: string): Promise<void> {
    return this.content.sizeToContent(id);
  }
  speedChoices(id: string): SpeedChoice[] {
    return this.model.speedChoices(id);
  }
  bringToFront(id: string): void {
    this.model.bringToFront(id);
  }
  repath(id: string, from: string, to: string): void {
    this.model.repath(id, from, to);
  }

  // Adding, removing and restoring.

  addCard(card: Card): void {
    this.model.addCard(card);
  }
  addCards(cards: readonly Card[], ink?: Ink): void {
    this.model.addCards(cards, ink);
  }
  removeCard(id: string): void {
    this.model.removeCard(id);
  }
  removeCards(ids: readonly string[]): void {
    this.model.removeCards(ids);
  }
  archiveCards(ids: readonly string[]): void {
    this.model.archiveCards(ids);
  }
  takeCards(ids: readonly string[], to: Origin): void {
    this.model.takeCards(ids, to);
  }
  restoreArchived(card: Card): void {
    this.model.restoreArchived(card);
  }

  // Focus and ink.

  setNow(ids: readonly string[], add: boolean): void {
    this.model.setNow(ids, add);
  }
  replaceInNow(oldId: string, newId: string): void {
    this.model.replaceInNow(oldId, newId);
  }
  moveInNow(id: string, index: number): void {
    this.model.moveInNow(id, index);
  }
  replaceNow(ids: readonly string[], save = true): void {
    this.core.replaceNow(ids, save);
  }
  setInk(ink: Ink, label: string, key?: string): void {
    this.model.setInk(ink, label, key);
  }
  replaceInk(ink: Ink): void {
    this.core.replaceInk(ink);
  }
  dropInkOf(cardId: string): void {
    this.core.dropInkOf(cardId);
  }

  // Groups.

  // Undo.

  /**
   * Ends the undo gesture, so that one drag is one undo step. Close-up cards end their drags
   * here rather than on the history part, so that a window may send the gesture's end on.
   */
  endGesture(): void {
    this.steps.endGesture();
  }

  // Camera and motion.

  invalidate(): void {
    this.core.invalidate();
  }
  setViewport(widthPx: number, heightPx: number): boolean {
    return this.core.setViewport(widthPx, heightPx);
  }
  setViewInset(side: "left" | "right", px: number): void {
    this.core.setViewInset(side, px);
  }
  setCamera(camera: Camera): void {
    this.core.setCamera(camera);
  }
  flyTo(camera: Camera): void {
    this.core.flyTo(camera);
  }
  fitRect(rect: Rect, margin?: number): void {
    this.core.fitRect(rect, margin);
  }
  fitAll(): void {
    this.core.fitAll();
  }
  fitCard(id: string): void {
    this.core.fitCard(id);
  }
  fitCards(ids: readonly string[]): void {
    this.core.fitCards(ids);
  }
  zoomToFit(rect: Rect, margin?: number): number {
    return this.core.zoomToFit(rect, margin);
  }
  fitAllNow(): void {
    this.core.fitAllNow();
  }
  advanceFlight(nowMs: number): boolean {
    return this.core.advanceFlight(nowMs);
  }
  animateCardTo(card: Card, ms: number): void {
    this.core.animateCardTo(card, ms);
  }
  advanceTweens(nowMs: number): boolean {
    return this.core.advanceTweens(nowMs);
  }
  notePointer(point: Point | null): void {
    this.core.notePointer(point);
  }

  // Selection and transient view states.

  // Queries and the frame.

  // Content: texts, notes, attachments and playback.

  loadContent(id: string): Promise<string> {
    return this.content.loadContent(id);
  }
  loadContentHead(id: string, maxBytes: number): Promise<TextHead> {
    return this.content.loadContentHead(id, maxBytes);
  }
  contentFile(id: string, name?: string): Promise<ContentFile | undefined> {
    return this.content.contentFile(id, name);
  }
  loadNote(id: string, noteId: string): Promise<string> {
    return this.content.loadNote(id, noteId);
  }
  noteOf(card: Card, noteId: string): Extract<Attachment, { kind: "note" }> | undefined {
    return this.content.noteOf(card, noteId);
  }
  loadMedia(id: string): Promise<PlayableSource | undefined> {
    return this.content.loadMedia(id);
  }
  loadDocument(id: string): Promise<string | undefined> {
    return this.content.loadDocument(id);
  }
  loadAttachment(id: string, attachmentId: string): Promise<string | undefined> {
    return this.content.loadAttachment(id, attachmentId);
  }
  loadAttachmentPreview(id: string, attachmentId: string): Promise<string | undefined> {
    return this.content.loadAttachmentPreview(id, attachmentId);
  }
  setContent(id: string, text: string): void {
    this.content.setContent(id, text);
  }
  reloadContent(id: string): void {
    this.content.reloadContent(id);
  }
  tickTask(id: string, index: number, shown: string): Promise<string> {
    return this.content.tickTask(id, index, shown);
  }
  finishContent(id: string, text: string): void {
    this.content.finishContent(id, text);
  }
  addNote(id: string): string | undefined {
    return this.content.addNote(id);
  }
  setNote(id: string, noteId: string, text: string): void {
    this.content.setNote(id, noteId, text);
  }
  finishNote(id: string, noteId: string, text: string): void {
    this.content.finishNote(id, noteId, text);
  }
  attach(id: string, attachments: readonly Attachment[]): void {
    this.content.attach(id, attachments);
  }
  removeAttachment(id: string, attachmentId: string): void {
    this.content.removeAttachment(id, attachmentId);
  }
  setPlaybackPosition(id: string, fraction: number): void {
    this.content.setPlaybackPosition(id, fraction);
  }
  endPlayback(id: string): void {
    this.content.endPlayback(id);
  }

  // Requests and editing in the close-up card.

  openCard(id: string, page: ReaderPage = "content", newNote = false): void {
    this.content.openCard(id, page, newNote);
  }
  openContent(id: string): void {
    this.content.openContent(id);
  }
  revealCard(id: string): void {
    this.content.revealCard(id);
  }
  findTitle(id: string): void {
    this.content.findTitle(id);
  }
  editUnits(id: string): void {
    this.content.editUnits(id);
  }
  editContent(id: string, placeholder?: string): void {
    this.content.editContent(id, placeholder);
  }
  isWriting(id: string): boolean {
    return this.content.isWriting(id);
  }
  finishWriting(id: string): void {
    this.content.finishWriting(id);
  }
}
