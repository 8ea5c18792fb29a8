// Which file a card reads and how it opens.
import type { Card } from "./card";
import { ownedPath } from "./paths";

export type OpenMode = "reader" | "player" | "browser" | "system";

/** The card's own text file: a markdown note's file or a plain-text file's copy. */
export function cardTextFile(card: Card): string | undefined {
  const source = card.source;
  if (source.kind === "markdown") return ownedPath(source.path);
  if (source.kind === "file" && source.type === "text") return ownedPath(source.assetPath);
  return undefined;
}

/** What the reader shows as text: a link's captured page, else the card's text file. */
export function cardReadablePath(card: Card): string | undefined {
  if (card.source.kind === "link") return ownedPath(card.source.pagePath);
  return cardTextFile(card);
}

function fileOfType(card: Card, types: readonly string[]): string | undefined {
  const source = card.source;
  if (source.kind !== "file" || !types.includes(source.type)) return undefined;
  return ownedPath(source.assetPath);
}

export function cardPdfFile(card: Card): string | undefined {
  return fileOfType(card, ["pdf"]);
}

export function cardEpubFile(card: Card): string | undefined {
  return fileOfType(card, ["epub"]);
}

export function cardDocumentFile(card: Card): string | undefined {
  return cardPdfFile(card) ?? cardEpubFile(card);
}

export function cardMediaFile(card: Card): string | undefined {
  return fileOfType(card, ["audio", "video"]);
}

/** The address to open in the browser; catalogue pages of books, films and series have none. */
export function browserUrl(card: Card): string | undefined {
  const source = card.source;
  if (source.kind !== "link") return undefined;
  if (source.type === "book" || source.type === "film" || source.type === "series")
    return undefined;
  return source.url === "" ? undefined : source.url;
}

export function openModeOf(card: Card): OpenMode | undefined {
  if (card.source.kind === "markdown") return "reader";
  if (cardReadablePath(card) !== undefined || cardDocumentFile(card) !== undefined) return "reader";
  if (cardMediaFile(card) !== undefined) return "player";
  if (card.source.kind === "link") return browserUrl(card) === undefined ? undefined : "browser";
  if (card.source.kind === "file") return "system";
  return undefined;
}
