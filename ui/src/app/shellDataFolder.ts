// The data folder as the desktop shell offers it: the host's data-folder status, its four
// writing commands, and reads through the file-system plug-in and the asset scheme.
import { dataFolderCommands, shellPlugins } from "../shell";
import { assetUrl } from "../shell/plugins";
import type { DataFolderShell } from "../storage/dataFolderShell";
import type { DataFolderAccess } from "./dataFolderStorage";

export function shellDataFolderAccess(): DataFolderAccess {
  const { fs } = shellPlugins();
  const commands = dataFolderCommands;
  const shell: DataFolderShell = {
    writeDataText: commands.writeDataText,
    appendDataText: commands.appendDataText,
    writeDataBytes: commands.writeDataBytes,
    removeDataPath: commands.removeDataPath,
    readTextFile: (path) => fs.readTextFile(path),
    readFile: (path) => fs.readFile(path),
    exists: (path) => fs.exists(path),
    readDir: async (path) => (await fs.readDir(path)).map(({ name }) => ({ name })),
    assetUrl,
  };
  return { getDataFolder: commands.dataFolder, shell };
}
