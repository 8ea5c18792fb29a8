// Object addresses of card covers for list views, loaded once per card and cover path and
// released when the cards leave the view.
import type { Card } from "../model/card";

export type CoverBytesLoader = (card: Card) => Promise<Uint8Array | undefined>;

function coverKey(card: Card): string | undefined {
  return card.cover === undefined ? undefined : `${card.id}:${card.cover}`;
}

export class CoverUrlCache {
  private readonly urls = new Map<string, string>();
  private readonly loading = new Set<string>();

  constructor(
    private readonly loader: CoverBytesLoader,
    private readonly onLoad: () => void,
  ) {}

  /** The card's cover address when loaded; otherwise starts loading it and answers nothing. */
  get(card: Card): string | undefined {
    const key = coverKey(card);
    if (key === undefined) return undefined;
    const url = this.urls.get(key);
    if (url !== undefined || this.loading.has(key)) return url;
    this.loading.add(key);
    this.loader(card).then(
      (bytes) => {
        if (!this.loading.delete(key) || bytes === undefined) return;
        this.urls.set(key, URL.createObjectURL(new Blob([bytes as BlobPart])));
        this.onLoad();
      },
      () => this.loading.delete(key),
    );
    return undefined;
  }

  /** Keeps the covers of these cards; every other address is revoked, every other load dropped. */
  keepOnly(cards: readonly Card[]): void {
    const kept = new Set(cards.map(coverKey).filter((key) => key !== undefined));
    for (const [key, url] of this.urls) {
      if (kept.has(key)) continue;
      URL.revokeObjectURL(url);
      this.urls.delete(key);
    }
    for (const key of [...this.loading]) if (!kept.has(key)) this.loading.delete(key);
  }
}
