// The tolerant reader of stored card files, with the migrations of older records.
import { isCardKind, kindFromSource, sourceKinds } from "./card";
import type { Attachment, CanvasMeta, Card, CardSource, CardUnit, Group } from "./card";
import { isFiniteNumber, isRecord, isString } from "./read";
import type { JsonObject } from "./read";

/** The time a legacy note gets when its card has no readable `updatedAt`. */
const epochIso = new Date(0).toISOString();

/** Largest waveform level; bars are percentages. */
const maxWaveformLevel = 100;

function isValidWaveform(value: unknown): boolean {
  return (
    Array.isArray(value) &&
    value.every((v) => Number.isInteger(v) && v >= 0 && v <= maxWaveformLevel)
  );
}

/** An attachment entry as stored: an id, a time, and the fields of its kind. */
export function isValidAttachment(value: unknown): value is Attachment {
  if (!isRecord(value) || !isString(value.id) || !isString(value.addedAt)) return false;
  switch (value.kind) {
    case "link":
      return isString(value.url) && isString(value.title);
    case "note":
      return isString(value.path);
    case "image":
      return isString(value.name) && isString(value.path);
    case "file":
      return (
        isString(value.name) &&
        isString(value.path) &&
        (!("preview" in value) || isString(value.preview))
      );
    default:
      return false;
  }
}

function isRectRecord(value: unknown): boolean {
  return (
    isRecord(value) &&
    isFiniteNumber(value.x) &&
    isFiniteNumber(value.y) &&
    isFiniteNumber(value.w) &&
    isFiniteNumber(value.h)
  );
}

function hasCardShape(value: unknown): value is JsonObject {
  return (
    isRecord(value) &&
    isString(value.id) &&
    isString(value.title) &&
    isFiniteNumber(value.hours) &&
    typeof value.progress === "number" &&
    isRectRecord(value.rect) &&
    isRecord(value.source) &&
    isRecord(value.estimate)
  );
}

/** Notes of older files: `hasNotes` stood for one note file named after the card. */
function readAttachments(stored: JsonObject, id: string): Attachment[] {
  const kept = Array.isArray(stored.attachments)
    ? stored.attachments.filter(isValidAttachment)
    : [];
  if (stored.hasNotes !== true) return kept;
  const legacyNote: Attachment = {
    id: `${id}-note`,
    kind: "note",
    path: `notes/${id}.md`,
    addedAt: isString(stored.updatedAt) ? stored.updatedAt : epochIso,
  };
  return [legacyNote, ...kept];
}

/** Older files kept parts as `{done: [...]}`, one flag per equal part. */
function migrateLegacyUnits(card: JsonObject, id: string, hours: number): void {
  const stored = card.units;
  if (stored === undefined || Array.isArray(stored)) return;
  if (!isRecord(stored) || !Array.isArray(stored.done)) {
    // Neither the old form nor a list: nothing can be read from it.
    delete card.units;
    return;
  }
  const flags = stored.done.map((flag) => Boolean(flag));
  const units: CardUnit[] = flags.map((done, i) => ({
    id: `${id}-u${i + 1}`,
    title: `Unit ${i + 1}`,
    hours: hours / flags.length,
    done,
  }));
  card.units = units;
  card.progress = flags.length === 0 ? 0 : flags.filter(Boolean).length / flags.length;
}

/**
 * A `Card` from a stored value, or nothing when the value is not a card. Bad parts are
 * dropped or replaced one by one so that the rest of the card survives.
 */
export function normaliseCard(value: unknown): Card | undefined {
  if (!hasCardShape(value)) return undefined;
  const card: JsonObject = { ...value };
  const id = value.id as string;
  if (!isCardKind(card.type)) {
    // Without a kind of its own or a source that gives one, the record is unusable.
    if (!sourceKinds.includes((value.source as JsonObject).kind as CardSource["kind"])) {
      return undefined;
    }
    card.type = kindFromSource(value.source as unknown as CardSource);
  }
  // A progress that is not finite reads as 0, and would be lost as null when written back.
  if (!Number.isFinite(card.progress)) card.progress = 0;
  delete card.notes;
  if ("waveform" in card && !isValidWaveform(card.waveform)) delete card.waveform;
  const attachments = readAttachments(value, id);
  delete card.hasNotes;
  if (attachments.length > 0) card.attachments = attachments;
  else delete card.attachments;
  migrateLegacyUnits(card, id, value.hours as number);
  return card as unknown as Card;
}

export function isGroup(value: unknown): value is Group {
  return (
    isRecord(value) && isString(value.id) && isString(value.title) && Array.isArray(value.cardIds)
  );
}

export function isCanvasMeta(value: unknown): value is CanvasMeta {
  return (
    isRecord(value) && isString(value.id) && isString(value.title) && isString(value.createdAt)
  );
}
