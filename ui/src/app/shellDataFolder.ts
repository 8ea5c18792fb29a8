// The data folder as the desktop shell offers it: the host's `data_folder` status, its four
// writing commands, and reads through the file-system plug-in and the asset scheme.
import { invoke, invokeBytes, shellPlugins } from "../shell";
import { assetUrl } from "../shell/plugins";
import type { DataFolderShell } from "../storage/dataFolderShell";
import type { DataFolderAccess } from "./dataFolderStorage";

async function done(call: Promise<unknown>): Promise<void> {
  await call;
}

export function shellDataFolderAccess(): DataFolderAccess {
  const { fs } = shellPlugins();
  const shell: DataFolderShell = {
    writeDataText: (path, text) => done(invoke("write_data_text", { path, text })),
    appendDataText: (path, text) => done(invoke("append_data_text", { path, text })),
    writeDataBytes: (bytes, headers) => done(invokeBytes("write_data_bytes", bytes, headers)),
    removeDataPath: (path) => done(invoke("remove_data_path", { path })),
    readTextFile: (path) => fs.readTextFile(path),
    readFile: (path) => fs.readFile(path),
    exists: (path) => fs.exists(path),
    readDir: async (path) => (await fs.readDir(path)).map(({ name }) => ({ name })),
    assetUrl,
  };
  return { getDataFolder: () => invoke("data_folder"), shell };
}
