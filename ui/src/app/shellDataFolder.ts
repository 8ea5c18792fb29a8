// The data folder as the desktop shell offers it: the host's data-folder status, its writing
// and copying commands, reads through the file-system plug-in and the asset scheme, and the
// commands that choose and move the folder.
import {
  applyDataFolderChoice,
  chooseDataFolder,
  copyDataFile,
  dataFolderCommands,
  importOfferedFile,
  restartApp,
  shellPlugins,
  useDefaultDataFolder,
} from "../shell";
import { assetUrl, media } from "../shell/plugins";
import type { DataFolderShell } from "../storage/dataFolderShell";
import { checkManifestText } from "../storage/manifest";
import { parseChoice } from "./dataFolderChoice";
import type { DataFolderDialogHooks } from "./dataFolderDialog";
import { parseStatus, type DataFolderAccess } from "./dataFolderStorage";

/** What the page does before its data folder moves, and after a move that failed. */
export interface PauseHooks {
  suspend(): Promise<void>;
  resume(): void;
}

export function shellDataFolderAccess(): DataFolderAccess {
  const { fs } = shellPlugins();
  const commands = dataFolderCommands;
  const shell: DataFolderShell = {
    writeDataText: commands.writeDataText,
    appendDataText: commands.appendDataText,
    writeCapturedArticle: commands.writeCapturedArticle,
    writeDataBytes: commands.writeDataBytes,
    writeDataPiece: commands.writeDataPiece,
    removeDataPath: commands.removeDataPath,
    removeDataFile: commands.removeDataFile,
    moveDataPath: commands.moveDataPath,
    readTextFile: (path) => fs.readTextFile(path),
    readTextHead: (path, maxBytes) => fs.readTextHead(path, maxBytes),
    readTextFiles: (paths) => fs.readTextFiles(paths),
    readFile: (path) => fs.readFile(path),
    exists: (path) => fs.exists(path),
    readDir: async (path) => (await fs.readDir(path)).map(({ name }) => ({ name })),
    readFolderTexts: (path, suffix) => fs.readFolderTexts(path, suffix),
    assetUrl,
    serveMedia: (path) => media.serve(path),
    importOfferedFile: (id, path, onProgress) => importOfferedFile(id, path, onProgress),
    copyDataFile: (from, path, onProgress) => copyDataFile(from, path, onProgress),
  };
  return { getDataFolder: commands.dataFolder, shell };
}

/** The data-folder dialog's hooks over the host's commands; `pause` stops the page's writes. */
export function shellDataFolderDialogHooks(pause: () => PauseHooks): DataFolderDialogHooks {
  return {
    status: async () => parseStatus(await dataFolderCommands.dataFolder()),
    choose: async () => parseChoice(await chooseDataFolder()),
    apply: async (how) => parseStatus(await applyDataFolderChoice(how)),
    useDefault: async () => parseStatus(await useDefaultDataFolder()),
    restart: restartApp,
    refusal: checkManifestText,
    suspend: () => pause().suspend(),
    resume: () => pause().resume(),
  };
}
