// Decoded, downscaled card covers for the canvas renderer: loaded on demand, at most one
// load per cover at a time, and bounded in number with the least recently drawn released
// first.
import type { Card } from "../../model/card";
import type { DetailLevel } from "../camera";

/** The most cover images kept decoded. */
export const maxCoverImages = 300;

/** A `far` card narrower than this on screen (px) is drawn too small for its cover to show. */
const minFarCoverWidthPx = 6;

/** Widest cover thumbnail in pixels: drawing a cover is then a cheap scaled copy. */
export const coverThumbnailMaxWidth = 480;

/** An image the renderer can draw; releasing it sets its size to 0, which frees its pixels. */
export interface CoverImage {
  width: number;
  height: number;
}

export type CoverLoader<Image> = (card: Card) => Promise<Image | null | undefined>;

interface CachedCover<Image> {
  key: string;
  image: Image;
  lastFrame: number;
}

/** The key of a card's cover: a changed cover path is a new image. */
export function coverKey(card: Card): string {
  return card.id + ":" + (card.cover ?? "");
}

function release(image: CoverImage): void {
  image.width = 0;
  image.height = 0;
}

export class CoverCache<Image extends CoverImage = HTMLCanvasElement> {
  loader: CoverLoader<Image> | null = null;
  generation = 0;
  frame = 0;
  readonly images = new Map<string, CachedCover<Image>>();
  readonly pending = new Set<string>();

  constructor(readonly onLoaded: () => void) {}

  setLoader(loader: CoverLoader<Image> | null): void {
    this.loader = loader;
  }

  /** Forgets every cover (a new scene): answers still on their way are released on arrival. */
  clear(): void {
    this.generation += 1;
    for (const entry of this.images.values()) release(entry.image);
    this.images.clear();
    this.pending.clear();
  }

  /** The covers this frame may draw, by card id; covers not yet loaded are asked for. */
  forFrame(
    cards: readonly Card[],
    detailLevels: ReadonlyMap<string, DetailLevel>,
    zoom: number,
  ): Map<string, Image> {
    this.frame += 1;
    const shown = new Map<string, Image>();
    for (const card of cards) {
      if (!card.cover) continue;
      const tooSmall = card.rect.w * zoom < minFarCoverWidthPx;
      if (detailLevels.get(card.id) === "far" && tooSmall) continue;
      const key = coverKey(card);
      const cached = this.images.get(card.id);
      if (cached !== undefined && cached.key === key) {
        cached.lastFrame = this.frame;
        shown.set(card.id, cached.image);
      } else {
        this.request(card, key);
      }
    }
    this.evict();
    return shown;
  }

  request(card: Card, key: string): void {
    if (this.loader === null || this.pending.has(key)) return;
    this.pending.add(key);
    const generation = this.generation;
    const settle = (image: Image | null | undefined) => {
      if (generation !== this.generation) {
        if (image) release(image);
        return;
      }
      this.pending.delete(key);
      if (!image) return;
      const previous = this.images.get(card.id);
      if (previous !== undefined && previous.image !== image) release(previous.image);
      this.images.delete(card.id);
      this.images.set(card.id, { key, image, lastFrame: this.frame });
      this.onLoaded();
    };
    let loading: Promise<Image | null | undefined>;
    try {
      loading = this.loader(card);
    } catch {
      loading = Promise.resolve(undefined);
    }
    loading.then(settle, () => {
      if (generation === this.generation) this.pending.delete(key);
    });
  }

  /**
   * Releases the least recently drawn covers beyond the limit. A cover stamped with the
   * current frame is never released: the renderer is about to draw it, and a released image
   * would show as nothing. So while more covers than the limit are in view, all of them stay.
   */
  evict(): void {
    const excess = this.images.size - maxCoverImages;
    if (excess <= 0) return;
    // A stable sort keeps insertion order among equal stamps.
    const oldestFirst = [...this.images].sort((a, b) => a[1].lastFrame - b[1].lastFrame);
    for (const [cardId, entry] of oldestFirst.slice(0, excess)) {
      if (entry.lastFrame >= this.frame) break;
      release(entry.image);
      this.images.delete(cardId);
    }
  }
}

/** Decodes image bytes into a canvas at most 480 px wide; nothing when they cannot be decoded. */
export async function makeCoverThumbnail(
  bytes: Uint8Array,
): Promise<HTMLCanvasElement | undefined> {
  let bitmap: ImageBitmap | undefined;
  try {
    bitmap = await createImageBitmap(new Blob([bytes as BlobPart]));
    const scale = Math.min(1, coverThumbnailMaxWidth / bitmap.width);
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.round(bitmap.width * scale));
    canvas.height = Math.max(1, Math.round(bitmap.height * scale));
    const context = canvas.getContext("2d");
    if (context === null) return undefined;
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    context.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    return canvas;
  } catch {
    return undefined;
  } finally {
    bitmap?.close();
  }
}
