// Opening the data folder at start inside the desktop shell: ask the host where the folder
// is, let the data-folder dialog settle a folder with a problem, then build the store on it.
import { isRecord } from "../model/read";
import { DataFolderFileStore } from "../storage/dataFolderFileStore";
import type { DataFolderShell } from "../storage/dataFolderShell";
import type { FileStore } from "../storage/fileStore";
import { ManifestUnreadable } from "../storage/manifest";
import { openStoreAhead, type OpenedStore } from "../storage/storeAhead";

export type FolderProblem = "missing" | "unreadable";

/** Where the data folder is, as the host's `data_folder` command answers. */
export interface DataFolderStatus {
  path: string;
  isDefault: boolean;
  problem: FolderProblem | null;
  leftBehind: string | null;
}

export interface DataFolderAccess {
  /** The host's command `data_folder`. */
  getDataFolder(): Promise<unknown>;
  shell: DataFolderShell;
}

/** The data-folder dialog's part in start-up: answers a usable status for one with a problem. */
export interface FolderSettler {
  settle(status: DataFolderStatus): Promise<DataFolderStatus>;
}

/** The data-folder dialog's part when a folder's settings file can't be read at start. */
export interface UnreadableSettingsSettler extends FolderSettler {
  settleUnreadableSettings(status: DataFolderStatus, reason: string): Promise<DataFolderStatus>;
}

const problemTexts: Record<FolderProblem, string> = {
  missing: "The data folder is missing",
  unreadable: "The data folder can't be read",
};

/** A folder problem that no dialog settled; its message names the folder. */
export class UnsettledFolder extends Error {
  constructor(readonly status: DataFolderStatus & { problem: FolderProblem }) {
    super(`${problemTexts[status.problem]}: ${status.path}`);
    this.name = "UnsettledFolder";
  }
}

/** The status from the host's answer; a malformed answer is an error, never a guess. */
export function parseStatus(value: unknown): DataFolderStatus {
  if (!isRecord(value) || typeof value.path !== "string" || value.path === "") {
    throw new Error("The data folder's status could not be read.");
  }
  const problem =
    value.problem === "missing" || value.problem === "unreadable" ? value.problem : null;
  return {
    path: value.path,
    isDefault: value.isDefault === true,
    problem,
    leftBehind: typeof value.leftBehind === "string" ? value.leftBehind : null,
  };
}

export async function openDataFolderStorage(
  access: DataFolderAccess,
  dialog?: FolderSettler,
): Promise<{ fs: DataFolderFileStore; folder: DataFolderStatus }> {
  let folder = parseStatus(await access.getDataFolder());
  if (folder.problem !== null) {
    if (dialog === undefined) throw new UnsettledFolder({ ...folder, problem: folder.problem });
    folder = await dialog.settle(folder);
  }
  return { fs: new DataFolderFileStore(folder.path, access.shell), folder };
}

/** A store about to be opened: on the data folder (with its status) or on the browser's. */
export interface StoreStart {
  fs: FileStore;
  folder?: DataFolderStatus;
  /** The opening already under way (started while the page loaded), if any. */
  opened?: Promise<OpenedStore>;
}

/**
 * Opens the store. A data folder whose settings file is there but can't be read (a pipe, a
 * file past the read bound) is settled by the dialog rather than ending the start-up: the
 * store is then opened on the folder it settles, which may be the same one tried again.
 */
export async function openReadableStore(
  start: StoreStart,
  settling?: {
    dialog: UnreadableSettingsSettler;
    makeStore(path: string): FileStore;
  },
): Promise<{ fs: FileStore; folder?: DataFolderStatus; opened: OpenedStore }> {
  let { fs, folder } = start;
  let opening = start.opened ?? openStoreAhead(fs);
  for (;;) {
    try {
      return { fs, folder, opened: await opening };
    } catch (error) {
      if (!(error instanceof ManifestUnreadable) || folder === undefined || !settling) throw error;
      const { dialog } = settling;
      folder = await dialog.settleUnreadableSettings(folder, error.reason);
      if (folder.problem !== null) folder = await dialog.settle(folder);
      fs = settling.makeStore(folder.path);
      opening = openStoreAhead(fs);
    }
  }
}
