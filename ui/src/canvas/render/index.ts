// The canvas renderer, and the ink and group outline drawing that the ink tool and the
// settings' outline preview also use.
export {
  CanvasRenderer,
  noCanvas2dMessage,
  type RenderCanvas,
  type RendererOptions,
} from "./renderer";
export {
  drawArrowStubs,
  drawInkOver,
  drawInkUnder,
  inkDrawContext,
  labelScreenRect,
  strokeArrow,
  type InkDrawContext,
} from "./ink";
export { arrowPlan, penColour, type ArrowPlan } from "./inkPlan";
export { paintGroupOutline, traceGroupOutline, type GroupOutlineState } from "./groupOutline";
