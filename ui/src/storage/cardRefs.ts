// References to cards on any canvas, and the list operations of the Focus order across
// canvases.

export interface CardRef {
  /** The canvas's folder name. */
  canvasId: string;
  cardId: string;
}

/** The text that tells references apart: the canvas id, a slash and the card id. */
export function cardRefKey(ref: CardRef): string {
  return ref.canvasId + "/" + ref.cardId;
}

export function sameCardRef(a: CardRef, b: CardRef): boolean {
  return a.canvasId === b.canvasId && a.cardId === b.cardId;
}

/** The well-formed references of a stored value, each copied with its two fields only. */
export function parseCardRefs(value: unknown): CardRef[] {
  if (!Array.isArray(value)) return [];
  const refs: CardRef[] = [];
  for (const item of value) {
    if (typeof item !== "object" || item === null) continue;
    const { canvasId, cardId } = item as Record<string, unknown>;
    if (typeof canvasId === "string" && typeof cardId === "string") refs.push({ canvasId, cardId });
  }
  return refs;
}

/** The list with the reference moved to the index; the very same list when nothing moves. */
export function moveCardRef(list: CardRef[], ref: CardRef, index: number): CardRef[] {
  const from = list.findIndex((item) => sameCardRef(item, ref));
  const to = Math.min(Math.max(index, 0), list.length - 1);
  if (from < 0 || from === to) return list;
  const moved = list.slice();
  moved.splice(from, 1);
  moved.splice(to, 0, ref);
  return moved;
}

export function replaceCardRef(list: CardRef[], ref: CardRef, replacement: CardRef): CardRef[] {
  return list.map((item) => (sameCardRef(item, ref) ? replacement : item));
}

export function cardIdsOnCanvas(list: CardRef[], canvasId: string): string[] {
  return list.filter((item) => item.canvasId === canvasId).map((item) => item.cardId);
}

export function sameCardRefs(a: CardRef[], b: CardRef[]): boolean {
  return a.length === b.length && a.every((item, i) => sameCardRef(item, b[i]!));
}

/** One canvas's own Focus list, in canvas-list order. */
export interface CanvasFocus {
  canvasId: string;
  cardIds: string[];
}

/**
 * The Focus order across canvases: the stored order decides which canvas holds each
 * position, while the cards of one canvas always follow that canvas's own list.
 */
export function mergeFocusOrder(stored: CardRef[], canvases: CanvasFocus[]): CardRef[] {
  const lists = new Map(canvases.map((canvas) => [canvas.canvasId, canvas.cardIds]));
  const met = new Set<string>();
  const slots: string[] = [];
  for (const ref of stored) {
    const key = cardRefKey(ref);
    if (met.has(key) || !(lists.get(ref.canvasId) ?? []).includes(ref.cardId)) continue;
    met.add(key);
    slots.push(ref.canvasId);
  }
  for (const canvas of canvases) {
    for (const cardId of canvas.cardIds) {
      const key = cardRefKey({ canvasId: canvas.canvasId, cardId });
      if (met.has(key)) continue;
      met.add(key);
      slots.push(canvas.canvasId);
    }
  }
  const taken = new Map<string, number>();
  const merged: CardRef[] = [];
  for (const canvasId of slots) {
    const next = taken.get(canvasId) ?? 0;
    const cardId = lists.get(canvasId)?.[next];
    taken.set(canvasId, next + 1);
    if (cardId !== undefined) merged.push({ canvasId, cardId });
  }
  return merged;
}
