// The close-up card's done mark: the same ring and tick the canvas draws, as an SVG whose
// tick draws in as its dash offset goes from 1 to 0.
import { checkPathData, doneMarkBox, doneMarkRing } from "../motion";

const svgNamespace = "http://www.w3.org/2000/svg";

export function createDoneMarkSvg(): SVGSVGElement {
  const svg = document.createElementNS(svgNamespace, "svg");
  svg.setAttribute("class", "near-done");
  svg.setAttribute("viewBox", `0 0 ${doneMarkBox} ${doneMarkBox}`);
  svg.setAttribute("aria-hidden", "true");
  const ring = document.createElementNS(svgNamespace, "circle");
  ring.setAttribute("cx", String(doneMarkRing.cx));
  ring.setAttribute("cy", String(doneMarkRing.cy));
  ring.setAttribute("r", String(doneMarkRing.r));
  const tick = document.createElementNS(svgNamespace, "path");
  tick.setAttribute("d", checkPathData);
  // A path length of 1 lets the style draw the tick up to a share of it.
  tick.setAttribute("pathLength", "1");
  svg.append(ring, tick);
  return svg;
}
