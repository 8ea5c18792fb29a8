// Files measured by the host, in a process of its own: a file that makes the measuring run out
// of memory, crash or hang (a document's parser, a recording's media pipeline) ends only that
// process, never the page, which never reads a user's file to measure it. The answer is the
// measuring page's as the host passed it on, to be checked before use
// (capture/measuredAnswer.ts).
import { invoke } from "./bridge";
import { shellCan } from "./capabilities";
import type { FileType } from "../model/card";

/** Whether files of this type are measured by the host in the running shell: every type is. */
export function hostMeasures(_type: FileType): boolean {
  return shellCan("measure_document");
}

/**
 * The measuring page's answer for the data-folder file at `path` (relative to the folder): its
 * resolution, or for a PDF's "preview" its first-page picture. Rejects with the reason the
 * file could not be measured.
 */
export function measureOnHost(
  path: string,
  type: FileType,
  what: "resolution" | "preview",
): Promise<unknown> {
  return invoke("measure_document", { path, type, what });
}
