// Where a tooltip goes: on the asked side of its element when it fits, else on the opposite
// side when that fits, always 8 px clear of the element and of the viewport's edges.

export type TooltipSide = "top" | "bottom" | "left" | "right";

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface TooltipPlacement {
  side: TooltipSide;
  x: number;
  y: number;
}

/** Gap between a tooltip and its element, and between a tooltip and the viewport's edges. */
export const tooltipGapPx = 8;

const opposite: Record<TooltipSide, TooltipSide> = {
  top: "bottom",
  bottom: "top",
  left: "right",
  right: "left",
};

function fits(
  side: TooltipSide,
  box: Box,
  size: { width: number; height: number },
  viewport: { width: number; height: number },
): boolean {
  const g = tooltipGapPx;
  switch (side) {
    case "top":
      return box.top - g - size.height >= g;
    case "bottom":
      return box.top + box.height + g + size.height <= viewport.height - g;
    case "left":
      return box.left - g - size.width >= g;
    case "right":
      return box.left + box.width + g + size.width <= viewport.width - g;
  }
}

/** Centres `length` on `centre`, kept between the gap and the far edge less the gap. */
function centredWithin(centre: number, length: number, room: number): number {
  const g = tooltipGapPx;
  return Math.min(Math.max(centre - length / 2, g), Math.max(g, room - length - g));
}

export function placeTooltip(
  box: Box,
  size: { width: number; height: number },
  viewport: { width: number; height: number },
  asked: TooltipSide,
): TooltipPlacement {
  const other = opposite[asked];
  const side =
    !fits(asked, box, size, viewport) && fits(other, box, size, viewport) ? other : asked;
  const g = tooltipGapPx;
  if (side === "top" || side === "bottom") {
    return {
      side,
      x: centredWithin(box.left + box.width / 2, size.width, viewport.width),
      y: side === "top" ? box.top - g - size.height : box.top + box.height + g,
    };
  }
  return {
    side,
    x: side === "left" ? box.left - g - size.width : box.left + box.width + g,
    y: centredWithin(box.top + box.height / 2, size.height, viewport.height),
  };
}
