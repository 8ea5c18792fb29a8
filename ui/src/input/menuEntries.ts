// The entries of the card menu for one card: which show, under which label, doing what.
import type { Card } from "../model/card";
import { browserUrl, cardReadablePath, openModeOf } from "../model/cardOpen";
import type { IconName } from "../model/iconPaths";
import { formatHours } from "../model/labels";
import { canAddProgressSlider, canRemoveProgressSlider, isCardDone } from "../model/progress";
import type { SpeedChoice } from "../model/timeModel";
import { canSetHours, isManualTextCard } from "../model/timeModel";
import type { PresetKey } from "../model/card";
import { isWebAddress } from "../shell";
import { offersOpener, openerActions } from "./openers";
import type { CardOffers } from "./openers";

export interface MenuChoice {
  label: string;
  detail: string;
  checked: boolean;
  run(): void;
}

export type MenuEntry =
  | {
      kind: "item";
      label: string;
      icon: IconName;
      danger?: boolean;
      run?(): void;
      choices?: MenuChoice[];
    }
  | { kind: "separator" };

/** What the menu's entries do; the menu binds them to the controller and its hooks. */
export interface MenuActions {
  openContent(id: string): void;
  openExternal(url: string): void;
  openNotes(id: string): void;
  setDone(id: string, done: boolean): void;
  setNow(ids: string[], add: boolean): void;
  popOut?(id: string): void;
  putBack?(id: string): void;
  editUnits(id: string): void;
  setPositionTracking(id: string, on: boolean): void;
  setReadingSpeed(id: string, speed: PresetKey | undefined): void;
  setHours(id: string): void;
  sizeToContent(id: string): void;
  revealCard(id: string): void;
  findTitle(id: string): void;
  archiveCards(ids: string[]): void;
  deleteCards(ids: string[], primary: string): void;
}

export interface MenuFacts {
  /** The cards the Focus, archive and delete entries act on. */
  targets: string[];
  inFocus: boolean;
  inShell: boolean;
  /** Whether the card is popped out; absent when pop-outs are not offered. */
  isOut?: boolean;
  speedChoices: SpeedChoice[];
  /** The views the page has for opening cards and looking titles up. */
  offers: CardOffers;
}

const separator: MenuEntry = { kind: "separator" };

/** Entries that act on a multiple selection name how many cards they act on. */
function countSuffix(targets: string[]): string {
  return targets.length >= 2 ? ` (${targets.length} cards)` : "";
}

function item(label: string, icon: IconName, run: () => void, danger?: boolean): MenuEntry {
  return danger ? { kind: "item", label, icon, run, danger } : { kind: "item", label, icon, run };
}

function openEntries(card: Card, facts: MenuFacts, act: MenuActions): MenuEntry[] {
  const entries: MenuEntry[] = [];
  const mode = openModeOf(card);
  if (mode !== undefined && offersOpener(mode, facts.offers, facts.inShell)) {
    const opener = openerActions[mode];
    entries.push(item(opener.label, opener.icon, () => act.openContent(card.id)));
  }
  const url = browserUrl(card);
  if (url !== undefined && mode !== "browser" && isWebAddress(url)) {
    entries.push(item("Open in browser", "external", () => act.openExternal(url)));
  }
  if (facts.offers.reader) {
    entries.push(item("Notes and attachments", "paperclip", () => act.openNotes(card.id)));
  }
  return entries;
}

function stateEntries(card: Card, facts: MenuFacts, act: MenuActions): MenuEntry[] {
  const suffix = countSuffix(facts.targets);
  const done = isCardDone(card);
  const entries = [
    item(done ? "Reopen" : "Mark as done", done ? "rotate" : "check", () =>
      act.setDone(card.id, !done),
    ),
    item((facts.inFocus ? "Remove from Focus" : "Add to Focus") + suffix, "star", () =>
      act.setNow(facts.targets, !facts.inFocus),
    ),
  ];
  if (facts.isOut !== undefined) {
    entries.push(
      facts.isOut
        ? item("Put back", "popOut", () => act.putBack?.(card.id))
        : item("Pop out", "popOut", () => act.popOut?.(card.id)),
    );
  }
  return entries;
}

function speedEntry(card: Card, facts: MenuFacts, act: MenuActions): MenuEntry[] {
  if (facts.speedChoices.length === 0) return [];
  const choices = facts.speedChoices.map((choice) => ({
    label: choice.label,
    detail: formatHours(choice.hours),
    checked: choice.current,
    run: () => act.setReadingSpeed(card.id, choice.speed),
  }));
  return [{ kind: "item", label: "Reading speed", icon: "hourglass", choices }];
}

function progressEntries(card: Card, facts: MenuFacts, act: MenuActions): MenuEntry[] {
  const hasUnits = (card.units?.length ?? 0) > 0;
  const entries = [
    item(hasUnits ? "Edit units" : "Add units", "list", () => act.editUnits(card.id)),
  ];
  if (canAddProgressSlider(card)) {
    entries.push(
      item("Add progress slider", "slider", () => act.setPositionTracking(card.id, true)),
    );
  } else if (canRemoveProgressSlider(card)) {
    entries.push(
      item("Remove progress slider", "slider", () => act.setPositionTracking(card.id, false)),
    );
  }
  entries.push(...speedEntry(card, facts, act));
  if (canSetHours(card)) {
    entries.push(
      separator,
      item("Set hours…", "size", () => act.setHours(card.id)),
    );
    if (isManualTextCard(card)) {
      entries.push(item("Size to content", "text", () => act.sizeToContent(card.id)));
    }
  }
  return entries;
}

function placeEntries(card: Card, facts: MenuFacts, act: MenuActions): MenuEntry[] {
  const entries: MenuEntry[] = [];
  if (card.source.kind === "file" && facts.inShell) {
    entries.push(item("Show in folder", "folder", () => act.revealCard(card.id)));
  }
  const lookUp = card.estimate.kind !== "derived" && cardReadablePath(card) === undefined;
  if (lookUp && facts.offers.lookUp) {
    entries.push(item("Look up", "search", () => act.findTitle(card.id)));
  }
  return entries.length > 0 ? [separator, ...entries] : [];
}

/** The menu's entries for a card, in their order. */
export function cardMenuEntries(card: Card, facts: MenuFacts, act: MenuActions): MenuEntry[] {
  const suffix = countSuffix(facts.targets);
  const opening = openEntries(card, facts, act);
  return [
    ...(opening.length > 0 ? [...opening, separator] : []),
    ...stateEntries(card, facts, act),
    separator,
    ...progressEntries(card, facts, act),
    ...placeEntries(card, facts, act),
    separator,
    item("Archive" + suffix, "archive", () => act.archiveCards(facts.targets)),
    item("Delete" + suffix, "trash", () => act.deleteCards(facts.targets, card.id), true),
  ];
}
