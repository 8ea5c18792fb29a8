// The host's data-folder commands: its status, and the four ways a page writes inside it.
// Reads go through the file-system plug-in and the asset scheme instead.
import { invoke, invokeBytes } from "./bridge";

export interface DataFolderCommands {
  /** The host's record of the data folder, as the host answers it. */
  dataFolder(): Promise<unknown>;
  writeDataText(path: string, text: string): Promise<void>;
  appendDataText(path: string, text: string): Promise<void>;
  writeDataBytes(bytes: Uint8Array, headers: Record<string, string>): Promise<void>;
  removeDataPath(path: string): Promise<void>;
}

async function done(call: Promise<unknown>): Promise<void> {
  await call;
}

export const dataFolderCommands: DataFolderCommands = {
  dataFolder: () => invoke("data_folder"),
  writeDataText: (path, text) => done(invoke("write_data_text", { path, text })),
  appendDataText: (path, text) => done(invoke("append_data_text", { path, text })),
  writeDataBytes: (bytes, headers) => done(invokeBytes("write_data_bytes", bytes, headers)),
  removeDataPath: (path) => done(invoke("remove_data_path", { path })),
};
