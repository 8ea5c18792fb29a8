// The canvas controller's view side: the stage and its renderers, selection and the other
// transient view states, hit tests, and the frame that advances motion, chooses detail
// levels, draws and places the close-up cards. Frames run only when something asked for one.
import type { Card } from "../model/card";
import type { GroupOutlineStyle } from "../model/groupOutline";
import type { Point, Rect } from "../model/rect";
import { inflateRect, rectContainsPoint } from "../model/rect";
import { cardAtPoint, isCloseUpLevel, sameCamera, screenToWorld, visibleWorldRect } from "./camera";
import type { Camera, DetailLevel } from "./camera";
import type { ControllerCore } from "./controllerCore";
import type { GroupPart } from "./controllerGroups";
import { LiftMotions, restingDoneMark } from "./motion";
import type { DoneMarkState } from "./motion";
import type { ControllerOptions, FrameRequester } from "./ports";
import { invalidateForCamera } from "./ports";
import { emptyRenderStats } from "./renderFrame";
import type { GroupHandle, InkMarks, InkView, RenderFrame, RenderStats } from "./renderFrame";
import type { NearController } from "./near/nearController";
import { CanvasStage } from "./stage";
import type { RendererFactory } from "./stage";
import { CoverCache } from "./view/coverCache";
import type { CoverImage, CoverLoader } from "./view/coverCache";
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

export type CoverPicture = CoverImage & CanvasImageSource;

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
  target: FrameRequester | null = null;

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
  frameCovers: ReadonlyMap<string, CoverPicture> = new Map();
  dpr = 1;
  lifts = new LiftMotions();
  /** The cards drawn in the last frame: the flat ones in drawing order, then the lifted ones. */
  visible: Card[] = [];
  /** The ids of `visible`, made when first asked for after a frame. */
  private drawnIds: Set<string> | null = null;
  draggingGroupId: string | null = null;
  renamingGroupId: string | null = null;
  resizingId: string | null = null;
  groupOutlineStyle: GroupOutlineStyle = "contour";
  inkView: InkView = {};
  groupHandles: GroupHandle[] = [];
  inkMarks: InkMarks = { labels: [], stubs: [] };
  lastStats: RenderStats = emptyRenderStats();
  lastReportedCamera: Camera | null = null;

  /**
   * `relay` passes the core's frame requests to this part's frame loop; `runFrame` draws one
   * frame, through the controller so that a wrapped `frame` is the one the loop runs.
   */
  constructor(
    private readonly core: ControllerCore,
    private readonly groups: GroupPart,
    relay: FrameRelay,
    root: HTMLElement | null,
    near: NearController,
    runFrame: (nowMs: number) => void,
    options: CanvasControllerOptions,
  ) {
    this.loop = new FrameScheduler(runFrame, options.animationFrames ?? pageAnimationFrames());
    relay.target = this.loop;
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
    this.syncViewport();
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
    const { widthPx, heightPx } = stage.size();
    const ratio = stage.pixelRatio();
    const resized = this.core.setViewport(widthPx, heightPx);
    if (!resized && ratio === this.dpr) return false;
    this.dpr = ratio;
    stage.resize(this.core.viewport, ratio);
    this.core.invalidate();
    return true;
  }

  /** Clears what belongs to the view of the scene that is being replaced. */
  resetView(): void {
    this.covers.clear();
    this.lifts.clear();
    this.frameCovers = new Map();
    this.visible = [];
    this.drawnIds = null;
    this.draggingGroupId = null;
    this.renamingGroupId = null;
    this.inkView = {};
  }

  // Selection and transient states.

  select(id: string | null): void {
    this.setSelection(id === null ? [] : [id], id ?? undefined);
  }

  toggleSelect(id: string): void {
    if (this.core.selectedIds.has(id)) {
      const rest = [...this.core.selectedIds].filter((selected) => selected !== id);
      const current =
        this.core.selectedId === id ? rest[rest.length - 1] : (this.core.selectedId ?? undefined);
      this.setSelection(rest, current);
    } else if (this.core.scene.cards.has(id)) {
      this.setSelection([...this.core.selectedIds, id], id);
    }
  }

  /** Keeps present cards only; the current card is the primary, else the last of the set. */
  setSelection(ids: Iterable<string>, primary?: string): void {
    const next = new Set([...ids].filter((id) => this.core.scene.cards.has(id)));
    const list = [...next];
    const current =
      primary !== undefined && next.has(primary) ? primary : (list[list.length - 1] ?? null);
    const same =
      current === this.core.selectedId &&
      next.size === this.core.selectedIds.size &&
      list.every((id) => this.core.selectedIds.has(id));
    if (same) return;
    this.core.selectedIds = next;
    this.core.selectedId = current;
    this.core.invalidate();
  }

  selectAll(): void {
    this.setSelection(
      this.core.allCards.map((card) => card.id),
      this.core.selectedId ?? undefined,
    );
  }

  setHover(id: string | null): void {
    if (id === this.core.hoverId) return;
    this.core.hoverId = id;
    this.core.invalidate();
  }

  setHoverGroup(id: string | null): void {
    if (id === this.core.hoverGroupId) return;
    this.core.hoverGroupId = id;
    this.core.invalidate();
  }

  setDraggingGroup(id: string | null): void {
    if (id === this.draggingGroupId) return;
    this.draggingGroupId = id;
    this.core.invalidate();
  }

  setRenamingGroup(id: string | null): void {
    if (id === this.renamingGroupId) return;
    this.renamingGroupId = id;
    this.core.invalidate();
  }

  setDropTarget(id: string | null): void {
    if (id === this.core.dropTargetId) return;
    this.core.dropTargetId = id;
    this.core.invalidate();
  }

  setGroupOutlineStyle(style: GroupOutlineStyle): void {
    if (style === this.groupOutlineStyle) return;
    this.groupOutlineStyle = style;
    this.core.invalidate();
  }

  setResizing(id: string, on: boolean): void {
    this.resizingId = on ? id : null;
    this.stage?.nearLayer.setResizing(this.resizingId);
    this.core.invalidate();
  }

  setResolving(id: string, on: boolean): void {
    if (on) this.core.resolvingIds.add(id);
    else this.core.resolvingIds.delete(id);
    this.core.invalidate();
  }

  setOutIds(ids: Iterable<string>): void {
    this.core.outIds = new Set(ids);
    this.core.invalidate();
  }

  setInkView(view: InkView): void {
    this.inkView = view;
    this.core.invalidate();
  }

  // Queries.

  /** The card under a screen point in the last frame: lifted cards and later cards win. */
  cardAtScreen(point: Point): Card | undefined {
    return cardAtPoint(this.visible, screenToWorld(this.core.camera, this.core.viewport, point));
  }

  /** The cards overlapping a world rect, in drawing order (marquee selection). */
  cardsIn(rect: Rect): Card[] {
    return this.core.cardIndex.cardsIn(this.core.scene, rect);
  }

  groupHandle(id: string): GroupHandle | undefined {
    return this.groupHandles.find((handle) => handle.id === id);
  }

  /** The group whose caption lies under the point, unless a card does. */
  groupHandleAt(point: Point): string | undefined {
    if (this.cardAtScreen(point) !== undefined) return undefined;
    for (let i = this.groupHandles.length - 1; i >= 0; i--) {
      if (rectContainsPoint(this.groupHandles[i].rect, point)) return this.groupHandles[i].id;
    }
    return undefined;
  }

  /** The card's level when it was drawn in the last frame. */
  detailLevelOf(id: string): DetailLevel | undefined {
    this.drawnIds ??= new Set(this.visible.map((card) => card.id));
    return this.drawnIds.has(id) ? this.core.detailLevels.get(id) : undefined;
  }

  /** Whether the card shows its title on the canvas (else the hover label shows it). */
  showsTitle(id: string): boolean {
    const card = this.core.scene.cards.get(id);
    const level = this.detailLevelOf(id);
    if (card === undefined || level === undefined) return false;
    if (isCloseUpLevel(level)) return true;
    if (this.frameCovers.has(id)) return false;
    const zoom = this.core.camera.zoom;
    return cardFaceKind(card.rect.w * zoom, card.rect.h * zoom) === "title";
  }

  // The frame.

  /** One drawn frame at the animation-frame time. */
  frame(nowMs: number): void {
    if (this.stage !== null && this.stage.pixelRatio() !== this.dpr) this.syncViewport();
    this.core.advanceFlight(nowMs);
    this.core.advanceTweens(nowMs);
    const reduced = this.core.reducedMotion.matches;
    const held = this.heldIds();
    this.lifts.aim(held, nowMs, reduced ? 0 : liftMs);
    if (this.lifts.settle(nowMs)) this.core.invalidate();
    // Cards just out of view are drawn too where their shadows reach into it.
    const camera = this.core.camera;
    const inView = this.core.cardIndex.cardsIn(
      this.core.scene,
      inflateRect(visibleWorldRect(camera, this.core.viewport), restingCardReachPx / camera.zoom),
    );
    const { flat, lifted, amounts } = splitLifted(inView, this.lifts, nowMs);
    this.visible = lifted.length === 0 ? flat : [...flat, ...lifted];
    this.drawnIds = null;
    const closeUpCount = chooseLevels(
      this.visible,
      this.core.camera.zoom,
      this.core.detailLevels,
      this.core.fixedLevel,
    );
    this.frameCovers = this.covers.forFrame(
      this.visible,
      this.core.detailLevels,
      this.core.camera.zoom,
    );
    const doneMarks = advanceDoneMarks(this.core.finishedAtMs, nowMs);
    if (this.core.finishedAtMs.size > 0) this.core.invalidate();
    const frame = this.renderFrame(flat, amounts, held.size, doneMarks, reduced ? 0 : nowMs);
    frame.cameraOnly = this.loop.cameraOnly;
    const resolving = this.core.resolvingIds;
    if (!reduced && resolving.size > 0 && this.visible.some((card) => resolving.has(card.id))) {
      this.core.invalidate();
    }
    this.draw(frame, lifted);
    this.stage?.updateNear({
      visible: this.visible,
      closeUpCount,
      levelOf: (id) => {
        const level = this.core.detailLevels.get(id);
        return isCloseUpLevel(level) ? level : undefined;
      },
      isLifted: (id) => amounts.has(id),
      camera: this.core.camera,
      viewport: this.core.viewport,
      nowIds: this.core.scene.now,
      outIds: this.core.outIds,
      doneMarkOf: (id) => doneMarks.get(id) ?? restingDoneMark,
    });
    this.reportCamera();
    this.core.notify.frame.emit();
  }

  private heldIds(): Set<string> {
    const dragged =
      this.draggingGroupId === null ? undefined : this.core.scene.groups.get(this.draggingGroupId);
    const moving = this.draggingGroupId === null ? null : this.groups.moving;
    return heldCardIds(this.core.selectedIds, dragged, moving);
  }

  private renderFrame(
    flat: Card[],
    lift: Map<string, number>,
    heldCount: number,
    doneMarks: Map<string, DoneMarkState>,
    nowMs: number,
  ): RenderFrame {
    return {
      scene: this.core.scene,
      camera: this.core.camera,
      viewport: this.core.viewport,
      visible: flat,
      detailLevels: this.core.detailLevels,
      lift,
      liftShared: isLiftShared(heldCount, lift.size),
      hoverId: this.core.hoverId,
      hoverGroupId: this.core.hoverGroupId,
      draggingGroupId: activeGroupId(
        this.draggingGroupId,
        this.core.scene.groups,
        this.groups.moving,
      ),
      renamingGroupId: this.renamingGroupId,
      groupOutlineStyle: this.groupOutlineStyle,
      nowIds: this.core.scene.now,
      outIds: this.core.outIds,
      dropTargetId: this.core.dropTargetId,
      ink: this.core.scene.ink,
      inkView: this.inkView,
      raisedCardIds: raisedIds(
        this.core.selectedIds,
        this.core.hoverId,
        this.inkView.raisedCardIds,
      ),
      covers: this.frameCovers,
      resolvingIds: this.core.resolvingIds,
      nowMs,
      resizingId: this.resizingId,
      doneMarks,
    };
  }

  private draw(frame: RenderFrame, lifted: readonly Card[]): void {
    const stats = this.stage?.draw(frame, lifted) ?? {
      ...emptyRenderStats(),
      cardsDrawn: frame.visible.length + lifted.length,
    };
    this.lastStats = stats;
    this.groupHandles = stats.handles;
    this.inkMarks = stats.ink;
  }

  private reportCamera(): void {
    const last = this.lastReportedCamera;
    if (last !== null && sameCamera(last, this.core.camera)) return;
    this.lastReportedCamera = this.core.camera;
    this.core.notify.cameraChange.emit(this.core.camera);
  }
}
