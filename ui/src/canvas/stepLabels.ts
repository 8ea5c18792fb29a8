// The labels of undo steps, shown after "Undo" and "Redo": lower-case phrases naming the
// cards they changed.
import type { Card } from "../model/card";
import { ellipsize } from "../model/text";

export type ChangeKind =
  | "add"
  | "archive"
  | "delete"
  | "move"
  | "resize"
  | "restore"
  | "replace"
  | "finish"
  | "reopen"
  | "progress"
  | "edit-units"
  | "add-note"
  | "remove-note"
  | "attach"
  | "remove-attachment"
  | "add-slider"
  | "remove-slider"
  | "add-to-now"
  | "remove-from-now"
  | "reorder-now";

/** Titles longer than this many characters are shortened in a label. */
const maxLabelTitleChars = 24;

const templates: Record<ChangeKind, (cards: string) => string> = {
  add: (x) => `adding ${x}`,
  archive: (x) => `archiving ${x}`,
  delete: (x) => `deleting ${x}`,
  move: (x) => `moving ${x}`,
  resize: (x) => `resizing ${x}`,
  restore: (x) => `restoring ${x}`,
  replace: (x) => `replacing ${x}`,
  finish: (x) => `marking ${x} done`,
  reopen: (x) => `reopening ${x}`,
  progress: (x) => `updating progress on ${x}`,
  "edit-units": (x) => `editing the units of ${x}`,
  "add-note": (x) => `adding a note to ${x}`,
  "remove-note": (x) => `removing a note from ${x}`,
  attach: (x) => `adding an attachment to ${x}`,
  "remove-attachment": (x) => `removing an attachment from ${x}`,
  "add-slider": (x) => `adding a progress slider to ${x}`,
  "remove-slider": (x) => `removing the progress slider from ${x}`,
  "add-to-now": (x) => `adding ${x} to Focus`,
  "remove-from-now": (x) => `removing ${x} from Focus`,
  "reorder-now": () => "reordering Focus",
};

/** How a label names the cards: a count, one quoted title, or "a card". */
export function cardsPhrase(cards: readonly Pick<Card, "title">[]): string {
  if (cards.length > 1) return `${cards.length} cards`;
  const title = cards[0]?.title ?? "";
  if (title.trim() === "") return "a card";
  return `“${ellipsize(title.trim(), maxLabelTitleChars)}”`;
}

export function changeLabel(kind: ChangeKind, cards: readonly Pick<Card, "title">[]): string {
  return templates[kind](cardsPhrase(cards));
}

/** The label of a group rename; the whole trimmed title, or the removal of the title. */
export function renameGroupLabel(title: string): string {
  const trimmed = title.trim();
  return trimmed === "" ? "removing the group's title" : `renaming the group to “${trimmed}”`;
}
