// Cards of documents seeded into a data folder before the application starts: a PDF or a book
// whose file lies in the canvas's "Files" folder, as a drop would have left it.

export const seededAt = "2026-01-05T10:00:00.000Z";

export interface DocumentCardOptions {
  title: string;
  rect: { x: number; y: number; w: number; h: number };
  /** The file's name in "Files"; `doc.pdf` or `doc.epub` unless given. */
  file?: string;
}

/** The stored record of a card of the PDF or book at `Files/<file>`. */
export function documentCard(id: string, type: "pdf" | "epub", options: DocumentCardOptions) {
  const file = options.file ?? `doc.${type}`;
  return {
    id,
    title: options.title,
    type: type === "pdf" ? "document" : "book",
    rect: options.rect,
    hours: 3,
    progress: 0,
    source: { kind: "file", type, originalName: file, assetPath: `Files/${file}` },
    estimate: { kind: "manual" },
    createdAt: seededAt,
    updatedAt: seededAt,
  };
}
