// Small per-installation records the host keeps beside its own data (not in the data folder):
// the host accepts only the bare names the front end uses.
import { invoke } from "./bridge";

export interface AppLocalFile {
  /** The file's text, or null when it does not exist. */
  read(): Promise<string | null>;
  /** Replaces the whole file. */
  write(text: string): Promise<void>;
  /**
   * Renames a file that could not be read aside, beside it, never over one set aside before;
   * answers the path it now has, or null when there was no file.
   */
  setAside?(): Promise<string | null>;
}

export function appLocalFile(name: string): AppLocalFile {
  return {
    read: async () => (await invoke("read_app_local_file", { name })) ?? null,
    write: async (text) => void (await invoke("write_app_local_file", { name, text })),
    setAside: async () => (await invoke("set_app_local_file_aside", { name })) ?? null,
  };
}
