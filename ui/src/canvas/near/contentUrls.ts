// Addresses for the images a card's text shows: the loader answers an address the page may
// show or the file's bytes, which become an object address kept until it is released.
import type { PreviewImages } from "../../import/markdown/preview";
import type { ContentFile } from "../contentPorts";

export class ContentUrlSource implements PreviewImages {
  private readonly made = new Map<string, string>();

  constructor(private readonly load: (path: string) => Promise<ContentFile | undefined>) {}

  async source(path: string): Promise<string | undefined> {
    const known = this.made.get(path);
    if (known !== undefined) return known;
    let file: ContentFile | undefined;
    try {
      file = await this.load(path);
    } catch {
      return undefined;
    }
    if (file === undefined) return undefined;
    if ("url" in file) return file.url;
    const url = URL.createObjectURL(new Blob([file.bytes as BlobPart]));
    this.made.set(path, url);
    return url;
  }

  /** Revokes every object address made so far. */
  release(): void {
    for (const url of this.made.values()) URL.revokeObjectURL(url);
    this.made.clear();
  }
}
