// The data folder's manifest `pellory.json`: what it holds, and when a folder is refused.
import { isRecord } from "../model/read";
import { defaultSettings, normaliseSettings, type Settings } from "../model/settings";
import { parseCardRefs, type CardRef } from "./cardRefs";

/** The data format this version writes; higher versions come from a newer Pellory. */
export const formatVersion = 2;

export const manifestPath = "pellory.json";

/** The manifest of the program's earlier data format, which this version cannot read. */
export const olderManifestPath = "hollowmere.json";

export interface Manifest {
  formatVersion: number;
  createdAt: string;
  lastOpenedCanvasId?: string;
  settings: Settings;
  /** Absent rather than empty. */
  focusOrder?: CardRef[];
}

/** A folder the store cannot use; the start-up shows its title and detail. */
export class FolderRefused extends Error {
  constructor(
    readonly title: string,
    readonly detail: string,
  ) {
    super(`${title}. ${detail}`);
    this.name = "FolderRefused";
  }
}

export function newerVersionRefusal(version: number): FolderRefused {
  return new FolderRefused(
    "This folder needs a newer version of Pellory",
    `Update Pellory, then reopen this folder. Data format: ${version}.`,
  );
}

/** The data folder's canvases folder is there but cannot be read as a folder. */
export function canvasesRefusal(error: unknown): FolderRefused {
  const reason = error instanceof Error ? error.message : String(error);
  return new FolderRefused(
    "Pellory can't open the canvases in this folder",
    `“canvases” in the data folder below can't be read as a folder (${reason}). Move or rename it, then restart Pellory.`,
  );
}

/**
 * The manifest is there but cannot be read at all (a pipe, a file past the read bound, a
 * folder of that name): nothing can be opened in the folder until it is dealt with, and
 * replacing it would lose what it holds. The start-up lets the user choose another folder.
 */
export class ManifestUnreadable extends FolderRefused {
  constructor(readonly reason: string) {
    super(
      "Pellory can't read its settings file",
      `“${manifestPath}” in the data folder below can't be read (${reason}). Move it out of the way, then restart Pellory.`,
    );
    this.name = "ManifestUnreadable";
  }
}

export function olderFormatRefusal(): FolderRefused {
  return new FolderRefused(
    "This folder uses an older data format",
    "This version of Pellory can't open these canvases. To start with an empty canvas, move the contents of the data folder together to another folder, then restart Pellory.",
  );
}

/** A manifest from a stored value; nothing when it is not one; refuses a newer format. */
export function parseManifest(value: unknown): Manifest | undefined {
  if (!isRecord(value)) return undefined;
  if (typeof value.formatVersion !== "number" || typeof value.createdAt !== "string") {
    return undefined;
  }
  if (value.formatVersion > formatVersion) throw newerVersionRefusal(value.formatVersion);
  const manifest: Manifest = {
    formatVersion: value.formatVersion,
    createdAt: value.createdAt,
    settings: normaliseSettings(value.settings),
  };
  if (typeof value.lastOpenedCanvasId === "string") {
    manifest.lastOpenedCanvasId = value.lastOpenedCanvasId;
  }
  const focusOrder = parseCardRefs(value.focusOrder);
  if (focusOrder.length > 0) manifest.focusOrder = focusOrder;
  return manifest;
}

export function freshManifest(now: Date): Manifest {
  return {
    formatVersion,
    createdAt: now.toISOString(),
    settings: normaliseSettings(defaultSettings),
  };
}

/** Why a folder holding this manifest text would be refused; nothing when it would open. */
export function checkManifestText(text: string): string | undefined {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return undefined;
  }
  try {
    parseManifest(value);
    return undefined;
  } catch (error) {
    if (error instanceof FolderRefused) return error.title + ".";
    return error instanceof Error ? error.message : String(error);
  }
}
