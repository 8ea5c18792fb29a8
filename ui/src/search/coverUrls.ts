// Object addresses of card covers for list rows: loaded on first ask, kept while the rows
// show them, released when the list closes. A cover that arrives re-renders the rows.
import type { Card } from "../model/card";

export type CoverBytes = (card: Card) => Promise<Uint8Array | undefined>;

interface Entry {
  key: string;
  url?: string;
  /** Set when the entry is dropped before its bytes arrive. */
  dropped?: boolean;
}

export class CoverUrls {
  private readonly entries = new Map<string, Entry>();

  constructor(
    private readonly load: CoverBytes,
    private readonly arrived: () => void,
  ) {}

  /** The cover's address once loaded; asks for it on the first call. */
  urlOf(card: Card): string | undefined {
    if (card.cover === undefined) return undefined;
    const key = `${card.id}\u0000${card.cover}`;
    const known = this.entries.get(card.id);
    if (known?.key === key) return known.url;
    if (known) this.drop(card.id);
    const entry: Entry = { key };
    this.entries.set(card.id, entry);
    this.load(card).then(
      (bytes) => {
        if (entry.dropped || bytes === undefined || bytes.length === 0) return;
        entry.url = URL.createObjectURL(new Blob([bytes as BlobPart]));
        this.arrived();
      },
      (error: unknown) => console.warn("A cover could not be read:", error),
    );
    return undefined;
  }

  /** Releases every cover but those of the given cards. */
  keepOnly(cardIds: ReadonlySet<string>): void {
    for (const id of [...this.entries.keys()]) if (!cardIds.has(id)) this.drop(id);
  }

  releaseAll(): void {
    this.keepOnly(new Set());
  }

  private drop(id: string): void {
    const entry = this.entries.get(id);
    if (entry === undefined) return;
    entry.dropped = true;
    if (entry.url !== undefined) URL.revokeObjectURL(entry.url);
    this.entries.delete(id);
  }
}
