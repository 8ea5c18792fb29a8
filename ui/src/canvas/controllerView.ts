// The canvas controller's view side: the stage and its renderers, selection and the other
// transient view states, hit tests, and the frame that advances motion, chooses detail
// levels, draws and places the close-up cards. Frames run only when something asked for one.
import type { Card } from "../model/card";
import type { GroupOutlineStyle } from "../model/groupOutline";
import type { Point, Rect } from "../model/rect";
import { inflateRect, rectContainsPoint } from "../model/rect";
import { cardAtPoint, isCloseUpLevel, sameCamera, screenToWorld, visibleWorldRect } from "./camera";
import type { DetailLevel } from "./camera";
import type { ControllerCore } from "./controllerCore";
import type { CanvasState, CoverPicture } from "./controllerState";
import type { GroupPart } from "./controllerGroups";
import type { MotionPart } from "./controllerMotion";
import { LiftMotions, restingDoneMark } from "./motion";
import type { DoneMarkState } from "./motion";
import type { ControllerOptions, FrameRequester } from "./ports";
import { invalidateForCamera } from "./ports";
import { emptyRenderStats } from "./renderFrame";
import type { GroupHandle, InkView, RenderFrame } from "./renderFrame";
import type { NearController } from "./near/nearController";
import { CanvasStage } from "./stage";
import type { RendererFactory } from "./stage";
import { CoverCache } from "./view/coverCache";
import type { CoverLoader } from "./view/coverCache";
import { browserAnimationFrames, FrameScheduler } from "./view/frameScheduler";
import type { AnimationFrames } from "./view/frameScheduler";
import { cardFaceKind, restingCardReachPx } from "./view/metrics";
import {
  activeGroupId,
  advanceDoneMarks,
  chooseLevels,
  heldCardIds,
  isLiftShared,
  raisedIds,
  splitLifted,
} from "./viewFrame";

export interface CanvasControllerOptions extends ControllerOptions {
  /** Makes the two canvas renderers; the canvas renderer unless a test passes its own. */
  renderers?: RendererFactory;
  /** A world canvas without ground or grid (the pop-out window). */
  transparent?: boolean;
  /** The animation-frame clock; tests pass a fake one. */
  animationFrames?: AnimationFrames;
}

/** Held cards rise and fall over this time, unless motion is reduced. */
export const liftMs = 150;

export type { CoverPicture } from "./controllerState";

/** Where there is no page there are no animation frames: such a controller never draws. */
const noAnimationFrames: AnimationFrames = {
  request: () => 0,
  cancel: () => undefined,
  now: () => 0,
};

function pageAnimationFrames(): AnimationFrames {
  return typeof globalThis.requestAnimationFrame === "function"
    ? browserAnimationFrames
    : noAnimationFrames;
}

/** Passes frame requests to the frame loop, which exists only once the controller is built. */
export class FrameRelay implements FrameRequester {
  private target: FrameRequester | null = null;

  /** Passes the requests on to the frame loop from now on. */
  attach(target: FrameRequester): void {
    this.target = target;
  }

  invalidate(): void {
    this.target?.invalidate();
  }

  invalidateCamera(): void {
    invalidateForCamera(this.target);
  }
}

export class ViewPart {
  readonly loop: FrameScheduler;
  readonly covers: CoverCache<CoverPicture>;
  /** The page elements and renderers; none for a controller built without a stage. */
  readonly stage: CanvasStage | null;
  readonly lifts = new LiftMotions();
  /** The ids of `visible`, made when first asked for after a frame. */
  private drawnIds: Set<string> | null = null;

  /**
   * `relay` passes the core's frame requests to this part's frame loop; `runFrame` draws one
   * frame, through the controller's `view` so that a wrapped `frame` is the one the loop runs.
   */
  constructor(
    private readonly core: ControllerCore,
    private readonly state: CanvasState,
    private readonly groups: GroupPart,
    private readonly motion: MotionPart,
    relay: FrameRelay,
    root: HTMLElement | null,
    near: NearController,
    runFrame: (nowMs: number) => void,
    options: CanvasControllerOptions,
  ) {
    this.loop = new FrameScheduler(runFrame, options.animationFrames ?? pageAnimationFrames());
    relay.attach(this.loop);
    this.covers = new CoverCache<CoverPicture>(() => this.core.invalidate());
    this.stage =
      root === null
        ? null
        : new CanvasStage(
            root,
            near,
            () => this.core.invalidate(),
            () => {
              if (this.syncViewport()) this.loop.runNow();
            },
            options,
          );
    if (this.stage !== null) {
      const nearLayer = this.stage.nearLayer;
      this.state.writingId = () => nearLayer.writingId();
      this.state.measureLater(() => this.syncViewport());
      // Unless asked sooner, the stage is measured at the first frame, after the page's
      // first layout, and drawn in that frame.
      this.loop.beforeNextFrame(() => this.state.measureNow());
    }
  }

  /** Asks for one frame. */
  invalidate(): void {
    this.core.invalidate();
  }

  // Elements and installation.

  get canvasElement(): HTMLCanvasElement | null {
    return this.stage?.canvas ?? null;
  }

  get cardLayerElement(): HTMLElement | null {
    return this.stage?.nearLayer.element ?? null;
  }

  setCoverLoader(loader: CoverLoader<CoverPicture> | null): void {
    this.covers.setLoader(loader);
  }

  /** Reads the stage's size and pixel ratio; answers whether either changed. */
  syncViewport(): boolean {
    const stage = this.stage;
    if (stage === null) return false;
    this.state.measureLater(null);
    const changed = this.readStageSize(stage);
    this.state.measured();
    return changed;
  }

  private readStageSize(stage: CanvasStage): boolean {
    const { widthPx, heightPx } = stage.size();
    const ratio = stage.pixelRatio();
    const resized = this.motion.setViewport(widthPx, heightPx);
    if (!resized && ratio === this.state.dpr) return false;
    this.state.dpr = ratio;
    stage.resize(this.state.viewport, ratio);
    this.core.invalidate();
    return true;
  }

  /** Clears what belongs to the view of the scene that is being replaced. */
  resetView(): void {
    this.covers.clear();
    this.lifts.clear();
    this.state.frameCovers = new Map();
    this.state.visible = [];
    this.drawnIds = null;
    this.state.draggingGroupId = null;
    this.state.renamingGroupId = null;
    this.state.inkView = {};
  }

  // Selection and transient states.

  select(id: string | null): void {
    this.setSelection(id === null ? [] : [id], id ?? undefined);
  }

  toggleSelect(id: string): void {
    if (this.state.selectedIds.has(id)) {
      const rest = [...this.state.selectedIds].filter((selected) => selected !== id);
      const current =
        this.state.selectedId === id ? rest[rest.length - 1] : (this.state.selectedId ?? undefined);
      this.setSelection(rest, current);
    } else if (this.state.scene.cards.has(id)) {
      this.setSelection([...this.state.selectedIds, id], id);
    }
  }

  /** Keeps present cards only; the current card is the primary, else the last of the set. */
  setSelection(ids: Iterable<string>, primary?: string): void {
    const next = new Set([...ids].filter((id) => this.state.scene.cards.has(id)));
    const list = [...next];
    const current =
      primary !== undefined && next.has(primary) ? primary : (list[list.length - 1] ?? null);
    const same =
      current === this.state.selectedId &&
      next.size === this.state.selectedIds.size &&
      list.every((id) => this.state.selectedIds.has(id));
    if (same) return;
    this.state.selectedIds = next;
    this.state.selectedId = current;
    this.core.invalidate();
  }

  selectAll(): void {
    this.setSelection(
      this.core.allCards.map((card) => card.id),
      this.state.selectedId ?? undefined,
    );
  }

  setHover(id: string | null): void {
    if (id === this.state.hoverId) return;
    this.state.hoverId = id;
    this.core.invalidate();
  }

  setHoverGroup(id: string | null): void {
    if (id === this.state.hoverGroupId) return;
    this.state.hoverGroupId = id;
    this.core.invalidate();
  }

  setDraggingGroup(id: string | null): void {
    if (id === this.state.draggingGroupId) return;
    this.state.draggingGroupId = id;
    this.core.invalidate();
  }

  setRenamingGroup(id: string | null): void {
    if (id === this.state.renamingGroupId) return;
    this.state.renamingGroupId = id;
    this.core.invalidate();
  }

  setDropTarget(id: string | null): void {
    if (id === this.state.dropTargetId) return;
    this.state.dropTargetId = id;
    this.core.invalidate();
  }

  setGroupOutlineStyle(style: GroupOutlineStyle): void {
    if (style === this.state.groupOutlineStyle) return;
    this.state.groupOutlineStyle = style;
    this.core.invalidate();
  }

  setResizing(id: string, on: boolean): void {
    this.state.resizingId = on ? id : null;
    this.stage?.nearLayer.setResizing(this.state.resizingId);
    this.core.invalidate();
  }

  setResolving(id: string, on: boolean): void {
    if (on) this.state.resolvingIds.add(id);
    else this.state.resolvingIds.delete(id);
    this.core.invalidate();
  }

  /** How much of a busy card's file is copied (0 to 1); none once the copy has ended. */
  setCopyShare(id: string, share: number | undefined): void {
    const shares = new Map(this.state.copyShares);
    if (share === undefined) shares.delete(id);
    else shares.set(id, Math.min(1, Math.max(0, share)));
    this.state.copyShares = shares;
    this.core.invalidate();
  }

  setOutIds(ids: Iterable<string>): void {
    this.state.outIds = new Set(ids);
    this.core.invalidate();
  }

  setInkView(view: InkView): void {
    this.state.inkView = view;
    this.core.invalidate();
  }

  // Queries.

  /** The card under a screen point in the last frame: lifted cards and later cards win. */
  cardAtScreen(point: Point): Card | undefined {
    return cardAtPoint(
      this.state.visible,
      screenToWorld(this.state.camera, this.state.viewport, point),
    );
  }

  /** The cards overlapping a world rect, in drawing order (marquee selection). */
  cardsIn(rect: Rect): Card[] {
    return this.core.cardIndex.cardsIn(this.state.scene, rect);
  }

  groupHandle(id: string): GroupHandle | undefined {
    return this.state.groupHandles.find((handle) => handle.id === id);
  }

  /** The group whose caption lies under the point, unless a card does. */
  groupHandleAt(point: Point): string | undefined {
    if (this.cardAtScreen(point) !== undefined) return undefined;
    for (let i = this.state.groupHandles.length - 1; i >= 0; i--) {
      if (rectContainsPoint(this.state.groupHandles[i].rect, point))
        return this.state.groupHandles[i].id;
    }
    return undefined;
  }

  /** The card's level when it was drawn in the last frame. */
  detailLevelOf(id: string): DetailLevel | undefined {
    this.drawnIds ??= new Set(this.state.visible.map((card) => card.id));
    return this.drawnIds.has(id) ? this.state.detailLevels.get(id) : undefined;
  }

  /** Whether the card shows its title on the canvas (else the hover label shows it). */
  showsTitle(id: string): boolean {
    const card = this.state.scene.cards.get(id);
    const level = this.detailLevelOf(id);
    if (card === undefined || level === undefined) return false;
    if (isCloseUpLevel(level)) return true;
    if (this.state.frameCovers.has(id)) return false;
    const zoom = this.state.camera.zoom;
    return cardFaceKind(card.rect.w * zoom, card.rect.h * zoom) === "title";
  }

  // The frame.

  /** One drawn frame at the animation-frame time. */
  frame(nowMs: number): void {
    if (this.stage !== null && this.stage.pixelRatio() !== this.state.dpr) this.syncViewport();
    this.motion.advanceFlight(nowMs);
    this.motion.advanceTweens(nowMs);
    const reduced = this.core.reducedMotion.matches;
    const held = this.heldIds();
    this.lifts.aim(held, nowMs, reduced ? 0 : liftMs);
    if (this.lifts.settle(nowMs)) this.core.invalidate();
    // Cards just out of view are drawn too where their shadows reach into it.
    const camera = this.state.camera;
    const inView = this.core.cardIndex.cardsIn(
      this.state.scene,
      inflateRect(visibleWorldRect(camera, this.state.viewport), restingCardReachPx / camera.zoom),
    );
    const { flat, lifted, amounts } = splitLifted(inView, this.lifts, nowMs);
    this.state.visible = lifted.length === 0 ? flat : [...flat, ...lifted];
    this.drawnIds = null;
    const closeUpCount = chooseLevels(
      this.state.visible,
      this.state.camera.zoom,
      this.state.detailLevels,
      this.core.fixedLevel,
    );
    this.state.frameCovers = this.covers.forFrame(
      this.state.visible,
      this.state.detailLevels,
      this.state.camera.zoom,
    );
    const doneMarks = advanceDoneMarks(this.state.finishedAtMs, nowMs);
    if (this.state.finishedAtMs.size > 0) this.core.invalidate();
    const frame = this.renderFrame(flat, amounts, held.size, doneMarks, reduced ? 0 : nowMs);
    frame.cameraOnly = this.loop.cameraOnly;
    const resolving = this.state.resolvingIds;
    if (
      !reduced &&
      resolving.size > 0 &&
      this.state.visible.some((card) => resolving.has(card.id))
    ) {
      this.loop.invalidateSpinners();
    }
    this.draw(frame, lifted);
    this.stage?.updateNear({
      visible: this.state.visible,
      closeUpCount,
      levelOf: (id) => {
        const level = this.state.detailLevels.get(id);
        return isCloseUpLevel(level) ? level : undefined;
      },
      isLifted: (id) => amounts.has(id),
      camera: this.state.camera,
      viewport: this.state.viewport,
      nowIds: this.state.scene.now,
      outIds: this.state.outIds,
      doneMarkOf: (id) => doneMarks.get(id) ?? restingDoneMark,
      isMoving: (id) => this.state.tweens.has(id),
      flying: this.state.fly !== null,
      nowMs,
    });
    this.reportCamera();
    this.core.notify.frame.emit();
  }

  private heldIds(): Set<string> {
    const dragged =
      this.state.draggingGroupId === null
        ? undefined
        : this.state.scene.groups.get(this.state.draggingGroupId);
    const moving = this.state.draggingGroupId === null ? null : this.groups.moving;
    return heldCardIds(this.state.selectedIds, dragged, moving);
  }

  private renderFrame(
    flat: Card[],
    lift: Map<string, number>,
    heldCount: number,
    doneMarks: Map<string, DoneMarkState>,
    nowMs: number,
  ): RenderFrame {
    return {
      scene: this.state.scene,
      camera: this.state.camera,
      viewport: this.state.viewport,
      visible: flat,
      detailLevels: this.state.detailLevels,
      lift,
      liftShared: isLiftShared(heldCount, lift.size),
      hoverId: this.state.hoverId,
      hoverGroupId: this.state.hoverGroupId,
      draggingGroupId: activeGroupId(
        this.state.draggingGroupId,
        this.state.scene.groups,
        this.groups.moving,
      ),
      renamingGroupId: this.state.renamingGroupId,
      groupOutlineStyle: this.state.groupOutlineStyle,
      nowIds: this.state.scene.now,
      outIds: this.state.outIds,
      dropTargetId: this.state.dropTargetId,
      ink: this.state.scene.ink,
      inkView: this.state.inkView,
      raisedCardIds: raisedIds(
        this.state.selectedIds,
        this.state.hoverId,
        this.state.inkView.raisedCardIds,
      ),
      covers: this.state.frameCovers,
      resolvingIds: this.state.resolvingIds,
      copyShares: this.state.copyShares,
      nowMs,
      resizingId: this.state.resizingId,
      doneMarks,
    };
  }

  private draw(frame: RenderFrame, lifted: readonly Card[]): void {
    const stats = this.stage?.draw(frame, lifted) ?? {
      ...emptyRenderStats(),
      cardsDrawn: frame.visible.length + lifted.length,
    };
    this.state.lastStats = stats;
    this.state.groupHandles = stats.handles;
    this.state.inkMarks = stats.ink;
  }

  private reportCamera(): void {
    const last = this.state.lastReportedCamera;
    if (last !== null && sameCamera(last, this.state.camera)) return;
    this.state.lastReportedCamera = this.state.camera;
    this.core.notify.cameraChange.emit(this.state.camera);
  }
}
