// A memory store that copies the files a user offered the desktop app, by their ids, and files
// within the store, as the data-folder store has the host do: each copy can be held back, or
// fail, where a test says.
import { MemoryFileStore } from "../memoryFileStore";

export class OfferingFileStore extends MemoryFileStore {
  /** The files the user offered, by the host's id. */
  readonly offered = new Map<number, Uint8Array>();
  /** The paths copies were asked for, in order. */
  readonly imported: string[] = [];
  /** The paths read whole, in order: what a copy within the store never does. */
  readonly readWhole: string[] = [];
  /** Copies wait for this before they land. */
  held: Promise<void> = Promise.resolve();
  /** The failure every copy ends with, when set. */
  failure: string | undefined;

  /** Holds copies back until the answer is called. */
  hold(): () => void {
    let release!: () => void;
    this.held = new Promise((done) => (release = done));
    return release;
  }

  async importOffered(
    path: string,
    offeredId: number,
    onProgress?: (share: number) => void,
  ): Promise<void> {
    this.imported.push(path);
    const bytes = this.offered.get(offeredId);
    if (bytes === undefined)
      throw new Error("the file was not dropped on or chosen in this window");
    await this.held;
    if (this.failure !== undefined) throw new Error(this.failure);
    onProgress?.(0.5);
    await this.writeBytes(path, bytes);
    onProgress?.(1);
  }

  override readBytes(path: string): Promise<Uint8Array | undefined> {
    this.readWhole.push(path);
    return super.readBytes(path);
  }

  async copyWithin(from: string, to: string, onProgress?: (share: number) => void): Promise<void> {
    this.imported.push(to);
    await this.held;
    if (this.failure !== undefined) throw new Error(this.failure);
    const bytes = await super.readBytes(from);
    if (bytes === undefined) throw new Error(`No file to copy at ${from}`);
    onProgress?.(0.5);
    await this.writeBytes(to, bytes);
    onProgress?.(1);
  }
}
