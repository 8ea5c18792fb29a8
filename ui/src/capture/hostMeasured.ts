// Files of the data folder measured by the host, in a process of its own, rather than in the
// page: their answers are checked here before any card takes them.
import type { FileType } from "../model/card";
import type { Resolution } from "../model/resolution";
import { measureOnHost } from "../shell";
import { previewFromAnswer, resolutionFromAnswer } from "./measuredAnswer";

/** The resolution of the data-folder file at `path`, or the reason it could not be measured. */
export async function measureStoredFile(path: string, type: FileType): Promise<Resolution> {
  return resolutionFromAnswer(await measureOnHost(path, type, "resolution"), type);
}

/** The first-page picture of the data-folder PDF at `path`; nothing when it cannot be had. */
export async function storedPdfPreview(
  path: string,
): Promise<{ bytes: Uint8Array; extension: string } | undefined> {
  try {
    return previewFromAnswer(await measureOnHost(path, "pdf", "preview"));
  } catch {
    return undefined;
  }
}
