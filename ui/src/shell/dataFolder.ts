// The host's data-folder commands: its status, choosing and moving the folder, and the ways a
// page writes inside it. Reads go through the file-system plug-in and the asset scheme.
import { invoke, invokeBytes } from "./bridge";
import type { MovedEntry } from "./commandTable";
import { listen } from "./events";

/** The host event that reports a copy's progress while the data folder moves. */
export const dataFolderProgressEvent = "data-folder-progress";

export interface DataFolderCommands {
  /** The host's record of the data folder, as the host answers it. */
  dataFolder(): Promise<unknown>;
  writeDataText(path: string, text: string): Promise<void>;
  writeCapturedArticle(path: string, capture: string, names: string[]): Promise<void>;
  appendDataText(path: string, text: string): Promise<void>;
  writeDataBytes(bytes: Uint8Array, headers: Record<string, string>): Promise<void>;
  writeDataPiece(bytes: Uint8Array, headers: Record<string, string>): Promise<void>;
  removeDataPath(path: string): Promise<void>;
  removeDataFile(path: string, emptyFolder?: boolean): Promise<void>;
  moveDataPath(from: string, path: string, entry?: MovedEntry): Promise<void>;
}

async function done(call: Promise<unknown>): Promise<void> {
  await call;
}

export const dataFolderCommands: DataFolderCommands = {
  dataFolder: () => invoke("data_folder"),
  writeDataText: (path, text) => done(invoke("write_data_text", { path, text })),
  writeCapturedArticle: (path, capture, names) =>
    done(invoke("write_captured_article", { capture, path, names })),
  appendDataText: (path, text) => done(invoke("append_data_text", { path, text })),
  writeDataBytes: (bytes, headers) => done(invokeBytes("write_data_bytes", bytes, headers)),
  writeDataPiece: (bytes, headers) => done(invokeBytes("write_data_piece", bytes, headers)),
  removeDataPath: (path) => done(invoke("remove_data_path", { path })),
  removeDataFile: (path, emptyFolder) =>
    done(invoke("remove_data_file", emptyFolder ? { path, folder: true } : { path })),
  moveDataPath: (from, path, entry) =>
    done(invoke("move_data_path", entry === undefined ? { from, path } : { from, path, entry })),
};

/** The share of a copy that is done, from the payload of a progress event. */
export function progressFraction(payload: unknown): number {
  const { copiedBytes, totalBytes } = (payload ?? {}) as Record<string, unknown>;
  if (typeof copiedBytes !== "number" || typeof totalBytes !== "number") return 0;
  if (totalBytes <= 0) return 1;
  return Math.min(1, Math.max(0, copiedBytes / totalBytes));
}

/** Shows the folder picker; the host's `Choice`. */
export function chooseDataFolder(): Promise<unknown> {
  return invoke("choose_data_folder");
}

/** How a chosen folder is taken up. */
export interface ApplyChoice {
  /** The share copied, while a move copies. */
  onProgress(fraction: number): void;
  /**
   * True: the current folder's data moves into a chosen folder without data. False: the chosen
   * folder is used as it is (made when missing) and the current one stays where it is.
   */
  moveData: boolean;
}

/**
 * Switches or moves to the chosen folder. The progress subscription ends once the command has
 * answered, whatever the answer.
 */
export async function applyDataFolderChoice({
  onProgress,
  moveData,
}: ApplyChoice): Promise<unknown> {
  const stop = await listen(dataFolderProgressEvent, (message) =>
    onProgress(progressFraction(message.payload)),
  );
  try {
    return await invoke("apply_data_folder_choice", { moveData });
  } finally {
    stop().catch((error: unknown) => console.error("unlistening failed", error));
  }
}

/** Switches back to the folder in Documents; nothing is moved. */
export function useDefaultDataFolder(): Promise<unknown> {
  return invoke("use_default_data_folder");
}

/** Restarts the application; the host never answers. */
export async function restartApp(): Promise<void> {
  await invoke("restart");
}
