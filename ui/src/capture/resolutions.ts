// What every resolver shares: building a resolution from the facts found, the text of a
// failure as a card shows it, and the file extension of a downloaded image.
import { fileExtension } from "../model/files";
import type { Resolution, ResolutionFacts } from "../model/resolution";
import { hostFailureWords } from "../shell";

const isEmptyText = (value: unknown) => typeof value === "string" && value === "";

/** The facts as a resolution: `basis` always, every other field only when it holds something. */
export function makeResolution(facts: ResolutionFacts & Pick<Resolution, "basis">): Resolution {
  const resolution: Record<string, unknown> = { basis: facts.basis };
  for (const [key, value] of Object.entries(facts)) {
    if (key === "basis" || value === undefined || value === null || isEmptyText(value)) continue;
    if ((key === "units" || key === "waveform") && (!Array.isArray(value) || value.length === 0)) {
      continue;
    }
    if (key === "ids" && Object.keys(value as object).length === 0) continue;
    if (key === "year" && value === 0) continue;
    resolution[key] = value;
  }
  return resolution as unknown as Resolution;
}

/** The reason a card shows when the site it asked never answered within the time limit. */
export const siteTimeoutText = "The site did not answer in time";

/**
 * The text of a failure as a card shows it: for the fetcher's time-out (the lookups name their
 * own) that the site did not answer, else the error's message, else the value.
 */
export function failureText(failure: unknown): string {
  if (failure instanceof Error)
    return failure.name === "TimeoutError" ? siteTimeoutText : failure.message;
  return String(failure);
}

/**
 * The reason a card (or a notice of a file) shows for a failure: the host's texts about files
 * in Pellory's words, without the paths they name, which go to the console as the host gave them.
 */
export function cardFailureText(failure: unknown): string {
  const text = failureText(failure);
  const words = hostFailureWords(text);
  if (words !== text) console.warn(`The host's words for a card's failure: ${text}`);
  return words;
}

const imageTypes: Record<string, string> = {
  "image/jpeg": "jpg",
  "image/png": "png",
  "image/webp": "webp",
  "image/gif": "gif",
  "image/avif": "avif",
  "image/svg+xml": "svg",
};
const imageExtensions = new Set(Object.values(imageTypes));

/** The extension of an image from its content type, else from its address, else "jpg". */
export function imageExtension(contentType?: string | null, address?: string | null): string {
  const mediaType = contentType?.split(";")[0].trim().toLowerCase();
  const byType = mediaType ? imageTypes[mediaType] : undefined;
  if (byType) return byType;
  if (address) {
    let path = address;
    try {
      path = new URL(address).pathname;
    } catch {
      // not an absolute address: its own text is the path
    }
    const extension = fileExtension(path);
    if (imageExtensions.has(extension)) return extension;
  }
  return "jpg";
}

/** JPEG quality of pictures the program draws (a PDF page, a video frame). */
const jpegQuality = 0.85;

/** The canvas as a JPEG image, or nothing when the encoder gives nothing. */
export function canvasToJpeg(
  canvas: HTMLCanvasElement,
): Promise<{ bytes: Uint8Array; extension: "jpg" } | undefined> {
  return new Promise((resolve) => {
    canvas.toBlob(
      (blob) => {
        if (!blob || blob.size === 0) return resolve(undefined);
        void blob.arrayBuffer().then(
          (buffer) => resolve({ bytes: new Uint8Array(buffer), extension: "jpg" }),
          () => resolve(undefined),
        );
      },
      "image/jpeg",
      jpegQuality,
    );
  });
}
