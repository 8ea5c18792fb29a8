// The cloth colour of a shelf piece, taken from its card's cover: the strongest hue among
// the cover's coloured pixels, with a muted saturation, or a neutral grey-brown.
import { saturationScale } from "../model/constants";

/** Covers are sampled at this size: enough for a hue, cheap to read. */
export const dyeSampleSize = 24;

const hueBins = 12;

/** Pixels with less colour than this count as grey. */
const minChroma = 0.1;

/** A cover whose mean colour is below this is grey, and gets the neutral dye. */
const minMeanChroma = 0.05;

const neutralDye = { hue: 40, saturation: 6 };
const minSaturation = 20;
const maxSaturation = 46;

export interface Dye {
  hue: number;
  saturation: number;
}

interface Bin {
  weight: number;
  cos: number;
  sin: number;
  saturation: number;
}

function hueSixths(r: number, g: number, b: number, max: number, chroma: number): number {
  if (max === r) return ((g - b) / chroma + 6) % 6;
  if (max === g) return (b - r) / chroma + 2;
  return (r - g) / chroma + 4;
}

/** The dye of RGBA pixels (0..255, four bytes a pixel). */
export function dyeOf(pixels: ArrayLike<number>): Dye {
  const bins: Bin[] = Array.from({ length: hueBins }, () => ({
    weight: 0,
    cos: 0,
    sin: 0,
    saturation: 0,
  }));
  let counted = 0;
  let totalChroma = 0;
  for (let i = 0; i + 3 < pixels.length; i += 4) {
    if (pixels[i + 3] < 128) continue;
    counted++;
    const r = pixels[i] / 255;
    const g = pixels[i + 1] / 255;
    const b = pixels[i + 2] / 255;
    const max = Math.max(r, g, b);
    const min = Math.min(r, g, b);
    const chroma = max - min;
    if (chroma < minChroma) continue;
    const hue = hueSixths(r, g, b, max, chroma);
    const bin = bins[Math.min(hueBins - 1, Math.floor((hue / 6) * hueBins))];
    const angle = (hue / 6) * 2 * Math.PI;
    bin.weight += chroma;
    bin.cos += chroma * Math.cos(angle);
    bin.sin += chroma * Math.sin(angle);
    bin.saturation += chroma * (chroma / (1 - Math.abs(max + min - 1)));
    totalChroma += chroma;
  }
  if (counted === 0 || totalChroma / counted < minMeanChroma) return { ...neutralDye };
  let best = bins[0];
  for (const bin of bins) if (bin.weight > best.weight) best = bin;
  const degrees = (Math.atan2(best.sin, best.cos) * 180) / Math.PI;
  const hue = Math.round((degrees + 360) % 360);
  const mean = best.saturation / best.weight;
  const saturation = Math.round(
    Math.min(maxSaturation, Math.max(minSaturation, mean * 100 * saturationScale)),
  );
  return { hue, saturation };
}

export function dyeColour(dye: Dye): string {
  return `hsl(${dye.hue}deg ${dye.saturation}% var(--cloth-dye-lightness))`;
}

/** Decodes the cover at the address and reads its dye; nothing when it cannot be decoded. */
export async function dyeOfCover(url: string): Promise<Dye | undefined> {
  const image = new Image();
  image.src = url;
  try {
    await image.decode();
  } catch {
    return undefined;
  }
  const canvas = document.createElement("canvas");
  canvas.width = dyeSampleSize;
  canvas.height = dyeSampleSize;
  const context = canvas.getContext("2d");
  if (context === null) return undefined;
  context.drawImage(image, 0, 0, dyeSampleSize, dyeSampleSize);
  return dyeOf(context.getImageData(0, 0, dyeSampleSize, dyeSampleSize).data);
}
