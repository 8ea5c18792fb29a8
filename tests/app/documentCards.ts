// Cards of documents seeded into a data folder before the application starts: a PDF or a book
// whose file lies in the canvas's "Files" folder, as a drop would have left it.
import { pdfPageGapPx } from "../../ui/src/documents/pdfLayout";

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

/**
 * A script's expression for where page `n` of the PDF in the reader lies on the screen ({top,
 * height}), worked out from a page that has a place: only the pages near the view have one, and
 * the pages of the tests' PDFs all have one shape, `pdfPageGapPx` apart.
 */
export const pdfPageBox = (n: number) => `(() => {
  const slot = document.querySelector(".reader .pdf-page");
  const box = slot.getBoundingClientRect();
  const step = box.height + ${pdfPageGapPx};
  return { top: box.top + (${n} - Number(slot.dataset.page)) * step, height: box.height };
})()`;
