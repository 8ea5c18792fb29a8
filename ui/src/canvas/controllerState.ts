// The state of one canvas controller, in one record that the controller makes and hands to
// its core and parts. The parts change it through their operations; the controller's
// callers read it through the controller's getters and never hold the record itself.
import type { Card } from "../model/card";
import type { GroupOutlineStyle } from "../model/groupOutline";
import { defaultRates, type ReadingRates } from "../model/rates";
import type { Point, Rect } from "../model/rect";
import { UnitToggles } from "../model/progress";
import { createScene } from "../model/scene";
import type { Scene } from "../model/scene";
import { defaultSettings } from "../model/settings";
import { defaultCamera, defaultInsets } from "./camera";
import type { Camera, DetailLevel, Flight, Insets, Viewport } from "./camera";
import type { ContentLoader, DocumentServer, FileServer, MediaLoader } from "./contentPorts";
import { UndoHistory } from "./history";
import type { HistoryStep } from "./history";
import { emptyRenderStats } from "./renderFrame";
import type { GroupHandle, InkMarks, InkView, RenderStats } from "./renderFrame";
import type { CoverImage } from "./view/coverCache";

export interface CardTween {
  from: Rect;
  to: Rect;
  startedMs: number;
  durationMs: number;
}

export interface CameraFlight {
  path: Flight;
  startedMs: number;
}

export type CoverPicture = CoverImage & CanvasImageSource;

/** A note just added to a card, and the undo step that added it. */
export interface FreshNote {
  noteId: string;
  step: HistoryStep;
}

/** A viewport side is never below one pixel, so no division by it is meaningless. */
export const minViewportPx = 1;

/** Before the canvas session installs the settings, Focus holds the default number of cards. */
export const defaultNowLimit = defaultSettings.nowLimit;

export class CanvasState {
  // The scene and its undo history.
  scene: Scene = createScene([], []);
  /** The undo history of the open canvas, installed by the canvas session. */
  history = new UndoHistory();
  /** False only while a step is being applied: nothing is recorded then. */
  recording = true;
  /** The undo step that the next settled group change belongs to. */
  groupsStep: HistoryStep | null = null;
  /** Whether the cards' drawing order must be made again from the scene. */
  orderDirty = true;

  // Marks on cards.
  finishedAtMs = new Map<string, number>();
  outIds = new Set<string>();
  resolvingIds = new Set<string>();
  /** The share of its file copied so far, of a busy card whose file is being copied. */
  copyShares: ReadonlyMap<string, number> = new Map();
  playback: { id: string; before: Card } | null = null;
  /** Toggles of parts that toggling back can still take back to the progress before them. */
  readonly unitToggles = new UnitToggles();
  freshNote: FreshNote | null = null;

  // Camera and motion.
  camera: Camera = { ...defaultCamera };
  private measuredViewport: Viewport = { widthPx: minViewportPx, heightPx: minViewportPx };
  /** Reads the stage's size; waits here until the viewport is first asked for. */
  private pendingMeasure: (() => void) | null = null;
  /** Work that waits for the stage's first measurement. */
  private readonly afterMeasure: (() => void)[] = [];
  insets: Insets = { ...defaultInsets };
  fly: CameraFlight | null = null;
  tweens = new Map<string, CardTween>();

  // Selection and the transient view states.
  selectedIds = new Set<string>();
  selectedId: string | null = null;
  hoverId: string | null = null;
  hoverGroupId: string | null = null;
  dropTargetId: string | null = null;
  pointerScreen: Point | null = null;
  draggingGroupId: string | null = null;
  renamingGroupId: string | null = null;
  resizingId: string | null = null;
  groupOutlineStyle: GroupOutlineStyle = "contour";
  inkView: InkView = {};

  // What the last frame drew.
  detailLevels = new Map<string, DetailLevel>();
  frameCovers: ReadonlyMap<string, CoverPicture> = new Map();
  dpr = 1;
  /** The cards drawn in the last frame: the flat ones in drawing order, then the lifted ones. */
  visible: Card[] = [];
  groupHandles: GroupHandle[] = [];
  inkMarks: InkMarks = { labels: [], stubs: [] };
  lastStats: RenderStats = emptyRenderStats();
  lastReportedCamera: Camera | null = null;

  /** The card whose writing has the keys, if any; the stage installs what tells. */
  writingId: () => string | null = () => null;

  // What the canvas session installs.
  rates: () => ReadingRates = () => defaultRates;
  nowLimit: () => number = () => defaultNowLimit;
  textLoader: ContentLoader | null = null;
  mediaLoader: MediaLoader | null = null;
  fileServer: FileServer | null = null;
  documentServer: DocumentServer | null = null;

  /** The stage's size in CSS pixels, measured first when first asked for. */
  get viewport(): Viewport {
    this.measureNow();
    return this.measuredViewport;
  }

  set viewport(next: Viewport) {
    this.measuredViewport = next;
  }

  /**
   * Defers reading the stage's size to its first use. Reading it forces the page's layout:
   * in a view's constructor that layout comes before the rest of the page is built and is
   * made again for the first paint; on first use it is the layout the page needed anyway.
   * Null drops the deferred read: the stage is being measured by other means.
   */
  measureLater(measure: (() => void) | null): void {
    this.pendingMeasure = measure;
  }

  /** Measures the stage now if its size has not been read yet. */
  measureNow(): void {
    const measure = this.pendingMeasure;
    if (measure === null) return;
    this.pendingMeasure = null;
    measure();
  }

  /** Whether the stage's size is still to be read at its first use. */
  get measurePending(): boolean {
    return this.pendingMeasure !== null;
  }

  /**
   * Runs `task` once the stage's size has been read, at once when it has been. Work that
   * needs the size but not before the first frame waits for it here rather than forcing the
   * page's layout early.
   */
  whenMeasured(task: () => void): void {
    if (this.pendingMeasure === null) task();
    else this.afterMeasure.push(task);
  }

  /** The stage's size has been read: runs what waited for it, in the order it was given. */
  measured(): void {
    for (const task of this.afterMeasure.splice(0)) task();
  }
}
