// Seeds a data folder on disk before the application starts: a canvas of sample cards written
// by the storage code itself (the data-folder store over this machine's folders), opened
// first at the next start.
import { DataFolderFileStore } from "../ui/src/storage/dataFolderFileStore";
import { DataStore } from "../ui/src/storage/dataStore";
import { sampleScene } from "../ui/src/model/sample";
import { nodeShell } from "../ui/src/storage/testing/nodeShell";

/** Writes the sample canvas of `count` cards into the data folder at `root`. */
export async function seedDataFolder(root: string, count: number): Promise<void> {
  const store = new DataStore(new DataFolderFileStore(root, nodeShell()));
  await store.open();
  const meta = await store.createCanvas(`Sample ${count}`);
  const scene = sampleScene(count);
  await Promise.all([
    ...[...scene.cards.values()].map((card) => store.saveCard(meta.id, card)),
    ...[...scene.groups.values()].map((group) => store.saveGroup(meta.id, group)),
  ]);
  await store.setLastOpenedCanvas(meta.id);
}
