// Frames and cards for the renderer's tests: a default frame over a scene, with any field
// replaced, and a recording renderer.
import type { Card, Group } from "../../../model/card";
import { emptyInk, type Ink } from "../../../model/ink";
import { createScene, type Scene } from "../../../model/scene";
import { makeCard } from "../../../model/testCards";
import type { Camera, DetailLevel } from "../../camera";
import type { RenderFrame } from "../../renderFrame";
import { CanvasRenderer, type RendererOptions } from "../renderer";
import { installPath2D, RecordingCanvas, type RecordingContext } from "./recordingContext";

/** The camera of the tests: the world origin at the view's centre, 100 px per unit. */
export const testCamera: Camera = { x: 0, y: 0, zoom: 100 };
export const testViewport = { widthPx: 800, heightPx: 600 };

/** A frame over the scene with nothing special in it: no lift, hover, marks or covers. */
export function plainFrame(scene: Scene, fields: Partial<RenderFrame> = {}): RenderFrame {
  return {
    scene,
    camera: testCamera,
    viewport: testViewport,
    visible: [],
    detailLevels: new Map(),
    lift: new Map(),
    liftShared: false,
    hoverId: null,
    hoverGroupId: null,
    draggingGroupId: null,
    renamingGroupId: null,
    groupOutlineStyle: "contour",
    nowIds: scene.now,
    outIds: new Set(),
    dropTargetId: null,
    ink: scene.ink,
    inkView: {},
    raisedCardIds: new Set(),
    covers: new Map(),
    resolvingIds: new Set(),
    nowMs: 0,
    resizingId: null,
    doneMarks: new Map(),
    ...fields,
  };
}

/** A frame over the scene that draws all its cards at the given level, nothing else special. */
export function testFrame(
  scene: Scene,
  fields: Partial<RenderFrame> = {},
  level?: DetailLevel,
): RenderFrame {
  const visible = scene.order.map((id) => scene.cards.get(id) as Card);
  const levels = new Map<string, DetailLevel>();
  if (level !== undefined) for (const card of visible) levels.set(card.id, level);
  return plainFrame(scene, { visible, detailLevels: levels, ...fields });
}

export function sceneOf(
  cards: readonly Card[],
  groups: readonly Group[] = [],
  ink: Ink = emptyInk(),
) {
  return createScene(cards, groups, [], ink);
}

/** A card whose screen rect under the test camera is (x, y, w, h) in px. */
export function cardAtPx(
  id: string,
  x: number,
  y: number,
  w: number,
  h: number,
  fields: Partial<Card> = {},
): Card {
  const { zoom } = testCamera;
  const rect = {
    x: (x - testViewport.widthPx / 2) / zoom,
    y: (y - testViewport.heightPx / 2) / zoom,
    w: w / zoom,
    h: h / zoom,
  };
  return makeCard({ id, title: `Card ${id}`, rect, hours: rect.w * rect.h, ...fields });
}

export interface TestRenderer {
  renderer: CanvasRenderer;
  ctx: RecordingContext;
  canvas: RecordingCanvas;
}

export function testRenderer(options: RendererOptions = {}, dpr = 1): TestRenderer {
  installPath2D();
  const canvas = new RecordingCanvas();
  const renderer = new CanvasRenderer(canvas, options);
  renderer.resize(testViewport, dpr);
  return { renderer, ctx: canvas.context, canvas };
}

/** A cover image stand-in of the given size. */
export function fakeCover(width = 200, height = 300): CanvasImageSource {
  return { width, height } as unknown as CanvasImageSource;
}
