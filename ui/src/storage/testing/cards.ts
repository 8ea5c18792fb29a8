// Card fixtures for the storage tests: one of each kind of file a card may own.
import type { Attachment, Card } from "../../model/card";

const created = "2026-01-05T10:00:00.000Z";

export function taskCard(id: string, fields: Partial<Card> = {}): Card {
  return {
    id,
    title: "Task " + id,
    type: "task",
    rect: { x: 0, y: 0, w: 1, h: 1 },
    hours: 1,
    progress: 0,
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
    ...fields,
  };
}

/** A named note card: its text lives under Notes/. */
export function noteCard(id: string, path: string, fields: Partial<Card> = {}): Card {
  return taskCard(id, {
    title: "Note " + id,
    type: "document",
    source: { kind: "markdown", path },
    ...fields,
  });
}

/** A file card with its copied file and a cover named after its id. */
export function fileCard(id: string, assetPath: string, fields: Partial<Card> = {}): Card {
  return taskCard(id, {
    title: "File " + id,
    type: "document",
    source: { kind: "file", type: "pdf", originalName: "Report.pdf", assetPath },
    cover: `.pellory/covers/${id}.png`,
    ...fields,
  });
}

/** A link card with a captured page in its own folder. */
export function pageCard(id: string, pagePath: string, fields: Partial<Card> = {}): Card {
  return taskCard(id, {
    title: "Page " + id,
    type: "article",
    source: {
      kind: "link",
      url: "https://example.com/a",
      type: "article",
      domain: "example.com",
      pagePath,
    },
    ...fields,
  });
}

export function fileAttachment(id: string, path: string, preview?: string): Attachment {
  const attachment: Attachment = { kind: "file", id, addedAt: created, name: id, path };
  if (preview !== undefined) attachment.preview = preview;
  return attachment;
}

export function noteAttachment(id: string, path: string): Attachment {
  return { kind: "note", id, addedAt: created, path };
}
