import { describe, expect, it } from "vitest";
import { MemoryFileStore } from "./memoryFileStore";
import { canvasesFolder } from "./layout";
import { FolderRefused, manifestPath } from "./manifest";
import { openStoreAhead } from "./storeAhead";

const homeMeta = JSON.stringify({ id: "Home", title: "Home", createdAt: "2026-01-01T00:00:00Z" });

/** A store whose manifest read is answered only when the test says so. */
class HeldManifestStore extends MemoryFileStore {
  private answer: () => void = () => undefined;
  private listed: () => void = () => undefined;
  /** Settles once the canvases folder has been asked for. */
  readonly canvasesListed = new Promise<void>((done) => (this.listed = done));

  releaseManifest(): void {
    this.answer();
  }

  override async readText(path: string): Promise<string | undefined> {
    if (path === manifestPath) await new Promise<void>((done) => (this.answer = done));
    return super.readText(path);
  }

  override async list(path: string): Promise<string[]> {
    if (path === canvasesFolder) this.listed();
    return super.list(path);
  }
}

/** A store whose canvases folder is there but cannot be listed. */
class UnlistableStore extends MemoryFileStore {
  override async list(path: string): Promise<string[]> {
    if (path === canvasesFolder) throw new Error("Permission denied (os error 13)");
    return super.list(path);
  }
}

describe("opening the store ahead", () => {
  it("lists the canvases while the manifest is still being read", async () => {
    const fs = new HeldManifestStore();
    fs.files.set(`${canvasesFolder}/Home/.pellory/canvas.json`, homeMeta);
    const opening = openStoreAhead(fs);
    await fs.canvasesListed;
    fs.releaseManifest();
    const { canvases } = await opening;
    expect(canvases.map((canvas) => canvas.id)).toEqual(["Home"]);
  });

  it.each([
    {
      name: "a manifest of a newer format refuses the folder before its canvases",
      manifest: JSON.stringify({ formatVersion: 99, createdAt: "2026-01-01T00:00:00Z" }),
      title: "This folder needs a newer version of Pellory",
    },
    {
      name: "a readable manifest leaves the refusal to the canvases folder",
      manifest: JSON.stringify({ formatVersion: 2, createdAt: "2026-01-01T00:00:00Z" }),
      title: "Pellory can't open the canvases in this folder",
    },
  ])("$name", async ({ manifest, title }) => {
    const fs = new UnlistableStore();
    fs.files.set(manifestPath, manifest);
    fs.files.set(`${canvasesFolder}/Home/.pellory/canvas.json`, homeMeta);
    const refused = await openStoreAhead(fs).catch((error: unknown) => error);
    expect(refused).toBeInstanceOf(FolderRefused);
    expect((refused as FolderRefused).title).toBe(title);
  });
});
