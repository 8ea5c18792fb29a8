// Pictures as the document process hands them to the reader: a drawn page, or a book's picture
// decoded here and drawn anew, so that the reader's window only ever decodes pictures made by
// this process (PNG for text and drawings, JPEG for photographs), never a file's own bytes.
import { jpegSize, type PictureSize } from "../import/pdf/pictureSizes";
import type { Resolution } from "../model/resolution";
import { maxBookPictureSide, pictureBytes, type BookPicture } from "./protocol";

/** A drawn picture at its size in pixels. */
export type SizedPicture = BookPicture;

/**
 * Side of the small copy whose colours tell a photograph from text: a page of text shows a few
 * hundred shades of its ink at most, a photograph thousands.
 */
const sampleSide = 48;
const photoColours = 800;
/** JPEG quality of photographs: indistinguishable at reading sizes, a fifth of PNG's bytes. */
const jpegQuality = 0.9;

/** Most pixels a book's picture may declare before it is decoded at all. */
export const maxBookPicturePixels = 40_000_000;

function looksLikePhoto(canvas: HTMLCanvasElement | OffscreenCanvas): boolean {
  const sample = new OffscreenCanvas(sampleSide, sampleSide);
  const context = sample.getContext("2d");
  if (context === null) return false;
  context.drawImage(canvas, 0, 0, sampleSide, sampleSide);
  const pixels = new Uint32Array(context.getImageData(0, 0, sampleSide, sampleSide).data.buffer);
  const colours = new Set<number>();
  for (const pixel of pixels) {
    colours.add(pixel);
    if (colours.size > photoColours) return true;
  }
  return false;
}

/** The bytes of a blob as base64, read by the engine rather than a loop of the page's. */
function base64Of(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(",") + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error("The picture could not be read"));
    reader.readAsDataURL(blob);
  });
}

async function blobOf(
  canvas: HTMLCanvasElement | OffscreenCanvas,
  type: string,
  quality?: number,
): Promise<Blob> {
  if (canvas instanceof OffscreenCanvas) return canvas.convertToBlob({ type, quality });
  const blob = await new Promise<Blob | null>((done) => canvas.toBlob(done, type, quality));
  if (blob === null) throw new Error("The page could not be encoded");
  return blob;
}

/** The canvas's pixels as a picture: JPEG for a photograph, PNG for anything else. */
export async function encodeCanvas(
  canvas: HTMLCanvasElement | OffscreenCanvas,
): Promise<SizedPicture> {
  const photo = looksLikePhoto(canvas);
  const type = photo ? "image/jpeg" : "image/png";
  const blob = await blobOf(canvas, type, photo ? jpegQuality : undefined);
  return { type, data: await base64Of(blob), width: canvas.width, height: canvas.height };
}

/** The size a picture of `width` × `height` is drawn at, within `maxBookPictureSide`. */
export function fittedSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, maxBookPictureSide / Math.max(width, height, 1));
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
  };
}

const u16be = (bytes: Uint8Array, at: number) => ((bytes[at] ?? 0) << 8) | (bytes[at + 1] ?? 0);
const u16le = (bytes: Uint8Array, at: number) => (bytes[at] ?? 0) | ((bytes[at + 1] ?? 0) << 8);
const u32be = (bytes: Uint8Array, at: number) => u16be(bytes, at) * 65536 + u16be(bytes, at + 2);

/**
 * The size a picture's own header claims, read before it is decoded (a decoder makes its
 * buffer by it): PNG, GIF and JPEG; nothing for other kinds, whose drawing is bounded by the
 * process's memory alone.
 */
export function declaredSize(bytes: Uint8Array, type: string): PictureSize | undefined {
  if (type === "image/png" && bytes.length >= 24) {
    return { width: u32be(bytes, 16), height: u32be(bytes, 20) };
  }
  if (type === "image/gif" && bytes.length >= 10) {
    return { width: u16le(bytes, 6), height: u16le(bytes, 8) };
  }
  if (type === "image/jpeg") return jpegSize(bytes);
  return undefined;
}

/** Decodes a picture in this process: as a bitmap, else (an SVG drawing) through an image. */
async function decoded(bytes: Uint8Array, type: string): Promise<ImageBitmap | HTMLImageElement> {
  const blob = new Blob([bytes as BlobPart], { type });
  if (type !== "image/svg+xml") return createImageBitmap(blob);
  const url = URL.createObjectURL(blob);
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    return image;
  } finally {
    URL.revokeObjectURL(url);
  }
}

/**
 * A book's picture drawn anew at most `maxBookPictureSide` across, with the size it was drawn
 * at; nothing for one that cannot be decoded, or that declares more pixels than a picture may
 * have.
 */
export async function redrawnPicture(
  bytes: Uint8Array,
  type: string,
): Promise<SizedPicture | undefined> {
  const claimed = declaredSize(bytes, type);
  if (claimed !== undefined && claimed.width * claimed.height > maxBookPicturePixels) {
    return undefined;
  }
  let picture: ImageBitmap | HTMLImageElement;
  try {
    picture = await decoded(bytes, type);
  } catch {
    return undefined;
  }
  const width = picture instanceof ImageBitmap ? picture.width : picture.naturalWidth;
  const height = picture instanceof ImageBitmap ? picture.height : picture.naturalHeight;
  if (width === 0 || height === 0 || width * height > maxBookPicturePixels) return undefined;
  const size = fittedSize(width, height);
  const canvas = new OffscreenCanvas(size.width, size.height);
  canvas.getContext("2d")?.drawImage(picture, 0, 0, size.width, size.height);
  if (picture instanceof ImageBitmap) picture.close();
  return encodeCanvas(canvas);
}

/** The types of the pictures a book names as its cover, by the extension measuring gives. */
const coverTypes: Record<string, string> = {
  jpg: "image/jpeg",
  png: "image/png",
  gif: "image/gif",
  webp: "image/webp",
  svg: "image/svg+xml",
};

/**
 * The resolution with a book's cover decoded here and drawn anew (at most 2,048 pixels across):
 * the windows only ever decode pictures this process made, never a file's own. A cover that
 * cannot be decoded, or claims too many pixels, is left out.
 */
export async function withCoverRedrawn(resolution: Resolution): Promise<Resolution> {
  const cover = resolution.coverBytes;
  if (cover === undefined) return resolution;
  const redrawn = await redrawnCover(cover);
  const { coverBytes: _left, ...rest } = resolution;
  return redrawn === undefined ? rest : { ...rest, coverBytes: redrawn };
}

/** A file's own cover picture decoded here and drawn anew, as above; nothing when it cannot be. */
export async function redrawnCover(
  cover: NonNullable<Resolution["coverBytes"]>,
): Promise<Resolution["coverBytes"]> {
  const type = coverTypes[cover.extension];
  const redrawn = type === undefined ? undefined : await redrawnPicture(cover.bytes, type);
  if (redrawn === undefined) return undefined;
  const extension = redrawn.type === "image/png" ? "png" : "jpg";
  return { bytes: pictureBytes(redrawn.data), extension };
}
