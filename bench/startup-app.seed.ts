// Seeds a data folder on disk before the application starts: a canvas of sample cards written
// by the storage code itself (the data-folder store over this machine's folders), opened
// first at the next start.
import { DataFolderFileStore } from "../ui/src/storage/dataFolderFileStore";
import { DataStore } from "../ui/src/storage/dataStore";
import { sampleScene } from "../ui/src/model/sample";
import { nodeShell } from "../ui/src/storage/testing/nodeShell";

/** Files written at once: all 20,000 cards at once would run out of file handles (EMFILE). */
const writesAtOnce = 256;

/** Writes the sample canvas of `count` cards into the data folder at `root`. */
export async function seedDataFolder(root: string, count: number): Promise<void> {
  const store = new DataStore(new DataFolderFileStore(root, nodeShell()));
  await store.open();
  const meta = await store.createCanvas(`Sample ${count}`);
  const scene = sampleScene(count);
  const writes = [
    ...[...scene.cards.values()].map((card) => () => store.saveCard(meta.id, card)),
    ...[...scene.groups.values()].map((group) => () => store.saveGroup(meta.id, group)),
  ];
  for (let at = 0; at < writes.length; at += writesAtOnce) {
    await Promise.all(writes.slice(at, at + writesAtOnce).map((write) => write()));
  }
  await store.setLastOpenedCanvas(meta.id);
}
