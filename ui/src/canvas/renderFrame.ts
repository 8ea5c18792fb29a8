// What the canvas controller hands its two renderers each frame, what a world pass hands
// back, and the screen hit areas that pointer input and the ink tool use until the next frame.
import type { InkArrow, Ink } from "../model/ink";
import type { GroupOutlineStyle } from "../model/groupOutline";
import type { Rect } from "../model/rect";
import type { Scene } from "../model/scene";
import type { Card } from "../model/card";
import type { Camera, DetailLevel, Viewport } from "./camera";
import type { DoneMarkState } from "./motion";

/** The ink tool's transient state, drawn over the stored ink; every field is optional. */
export interface InkView {
  /** An arrow being drawn or dragged, drawn instead of its stored self. */
  draft?: InkArrow;
  /** The card under the dragged end, ringed in the arrow's colour. */
  targetCardId?: string;
  /** The label whose text field is open: hit-testable but not drawn. */
  editingLabelId?: string;
  /** Cards whose arrow stubs are drawn raised, on the lift canvas. */
  raisedCardIds?: ReadonlySet<string>;
}

export interface RenderFrame {
  scene: Scene;
  camera: Camera;
  viewport: Viewport;
  /** Cards to draw, back to front: the resting ones for the world pass, the lifted ones for the lift pass. */
  visible: readonly Card[];
  /** A missing entry counts as `far`. */
  detailLevels: ReadonlyMap<string, DetailLevel>;
  /** Lift amounts 0..1 of lifted cards; absent means 0. */
  lift: ReadonlyMap<string, number>;
  liftShared: boolean;
  hoverId: string | null;
  hoverGroupId: string | null;
  draggingGroupId: string | null;
  renamingGroupId: string | null;
  groupOutlineStyle: GroupOutlineStyle;
  nowIds: readonly string[];
  outIds: ReadonlySet<string>;
  dropTargetId: string | null;
  ink: Ink;
  inkView: InkView;
  raisedCardIds: ReadonlySet<string>;
  covers: ReadonlyMap<string, CanvasImageSource>;
  resolvingIds: ReadonlySet<string>;
  /** The share copied of each busy card whose file is being copied; its spinner shows it. */
  copyShares?: ReadonlyMap<string, number>;
  /** The frame time; 0 when the user prefers reduced motion, so animations stand still. */
  nowMs: number;
  resizingId: string | null;
  /** Done-mark animation states; a missing entry is the finished state. */
  doneMarks: ReadonlyMap<string, DoneMarkState>;
  /**
   * Nothing but the camera changed since the last frame was drawn: the scene, the view's
   * states and every animation are as they were.
   */
  cameraOnly?: boolean;
}

/** A group caption's hit areas, in screen pixels. */
export interface GroupHandle {
  id: string;
  /** The whole caption and its pencil, grown by 5 px on every side. */
  rect: Rect;
  /** The first title line. */
  title: Rect;
  titleFontPx: number;
  pencil: Rect;
}

/** The screen rect of a drawn ink label. */
export interface LabelMark {
  id: string;
  rect: Rect;
}

/** The label of an arrow stub: it names the card at the arrow's other end. */
export interface StubMark {
  arrowId: string;
  /** The card the label names. */
  cardId: string;
  /** The card the stub leaves. */
  atCardId: string;
  raised: boolean;
  rect: Rect;
}

export interface InkMarks {
  labels: LabelMark[];
  stubs: StubMark[];
}

export interface RenderStats {
  cardsDrawn: number;
  groupsDrawn: number;
  drawMs: number;
  handles: GroupHandle[];
  ink: InkMarks;
}

/** What the controller needs of a canvas renderer. */
export interface FrameRenderer {
  resize(viewport: Viewport, dpr: number): void;
  /** Draws one world frame. */
  render(frame: RenderFrame): RenderStats;
  /** Draws one lift frame (`visible` holds only lifted cards); answers the stubs it drew. */
  renderLifted(frame: RenderFrame): StubMark[];
}

export function emptyRenderStats(): RenderStats {
  return { cardsDrawn: 0, groupsDrawn: 0, drawMs: 0, handles: [], ink: { labels: [], stubs: [] } };
}
