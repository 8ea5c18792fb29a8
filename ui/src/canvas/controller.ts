// The canvas controller: the one owner of the open canvas's scene. Every change to cards,
// Focus and ink goes through one of its parts' operations, which changes the scene, asks for
// a frame, tells the listeners, records an undo step where the change is undoable and lets
// proximity grouping run again. The parts share one core: the model (card, Focus and ink
// edits), proximity groups, the undo history, camera and motion, the view (stage, selection,
// frames) and the content side (texts, notes, attachments, requests). Its state lives in one
// record the parts receive; callers read it through getters and change it only through the
// parts (`controller.model.setDone(id, true)`, `controller.view.select(id)`). A window that
// changes what some operations do passes hooks for them in the options.
import type { Card, Group } from "../model/card";
import type { GroupOutlineStyle } from "../model/groupOutline";
import type { Ink } from "../model/ink";
import type { ReadingRates } from "../model/rates";
import type { Point } from "../model/rect";
import { createScene } from "../model/scene";
import type { Scene } from "../model/scene";
import type { TaskToggleQueue } from "../model/taskBoxes";
import type { Camera, DetailLevel, Insets, Viewport } from "./camera";
import type { ContentLoader, FileServer, MediaLoader } from "./contentPorts";
import { ContentPart } from "./controllerContent";
import { ControllerCore } from "./controllerCore";
import { GroupPart } from "./controllerGroups";
import { HistoryPart } from "./controllerHistory";
import { ModelPart } from "./controllerModel";
import { MotionPart } from "./controllerMotion";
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
  /** The model: card, Focus and ink edits, adding, removing and restoring cards. */
  readonly model: ModelPart;
  /** The camera and motion: stage size, camera jumps, flights and fits, card slides. */
  readonly motion: MotionPart;
  /** The view: stage, selection and transient states, hit tests and the frame. */
  readonly view: ViewPart;
  /** The content side: texts, notes, attachments, playback and requests to open cards. */
  readonly content: ContentPart;

  // Registration of the change notifications.
  readonly onCardChange: Listen<[card: Card]>;
  readonly onCardRemove: Listen<Parameters<ControllerCore["notify"]["cardRemove"]["emit"]>>;
  readonly onCardRestore: Listen<[card: Card, origin: Origin]>;
  readonly onCardPurge: Listen<[cardId: string]>;
  readonly onAttachmentPurge: Listen<[paths: string[]]>;
  readonly onAttachmentUnlist: Listen<[paths: string[]]>;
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
    this.motion = new MotionPart(core, state);
    this.steps = new HistoryPart(core, state, this.groups, this.motion);
    this.model = new ModelPart(core, state, this.groups, this.steps, this.motion);
    this.view = new ViewPart(
      core,
      state,
      this.groups,
      this.motion,
      relay,
      root,
      this,
      (nowMs) => this.view.frame(nowMs),
      options,
    );
    this.content = new ContentPart(core, state, this.steps, this.view, this.model, this.motion);

    const notify = core.notify;
    this.onCardChange = listenTo(notify.cardChange);
    this.onCardRemove = listenTo(notify.cardRemove);
    this.onCardRestore = listenTo(notify.cardRestore);
    this.onCardPurge = listenTo(notify.cardPurge);
    this.onAttachmentPurge = listenTo(notify.attachmentPurge);
    this.onAttachmentUnlist = listenTo(notify.attachmentUnlist);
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
    return this.motion.placementPoint;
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

  /** Replaces the whole scene and starts the view afresh; grouping state is cleared. */
  loadScene(scene: Scene = createScene([], []), camera?: Camera): void {
    this.core.resetScene(scene);
    this.groups.clear();
    this.view.resetView();
    this.content.reset();
    if (camera !== undefined) this.motion.setCamera(camera);
    else this.motion.fitAllNow();
    this.core.notify.nowChange.emit([...scene.now], false);
  }
}
