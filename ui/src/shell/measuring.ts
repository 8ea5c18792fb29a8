// Documents measured by the host, in a process of its own: a file that makes the measuring run
// out of memory, crash or hang ends only that process, never the page. The answer is the
// measuring page's as the host passed it on, to be checked before use (capture/measuredAnswer.ts).
import { invoke } from "./bridge";
import { shellCan } from "./capabilities";
import type { FileType } from "../model/card";

/** The types the host measures; any other is measured in the page. */
export type HostMeasuredType = Extract<FileType, "pdf" | "epub" | "document">;

const hostMeasuredTypes: ReadonlySet<FileType> = new Set<FileType>(["pdf", "epub", "document"]);

/** Whether documents of this type are measured by the host in the running shell. */
export function hostMeasures(type: FileType): type is HostMeasuredType {
  return hostMeasuredTypes.has(type) && shellCan("measure_document");
}

/**
 * The measuring page's answer for the data-folder file at `path` (relative to the folder): its
 * resolution, or for a PDF's "preview" its first-page picture. Rejects with the reason the
 * file could not be measured.
 */
export function measureOnHost(
  path: string,
  type: HostMeasuredType,
  what: "resolution" | "preview",
): Promise<unknown> {
  return invoke("measure_document", { path, type, what });
}
