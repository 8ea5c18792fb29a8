// A thin handle on one opened PDF: it draws a page into a canvas, lays a selectable text
// layer over it and lists its links. pdf.js parses the document in its own worker.
// The text layer comes from the same build of pdf.js as the documents it is laid over.
import {
  TextLayer,
  type PDFDocumentLoadingTask,
  type PDFDocumentProxy,
} from "pdfjs-dist/legacy/build/pdf.mjs";
import { openPdfUrl, pdfDestinationPage } from "../import/pdf/pdfjs";
import { allowedLinkAddress, linkBoxOf, type PdfLink } from "./pdfLayout";

export interface PdfDrawing {
  /** Settles when the page is drawn; after `cancel` it settles without error. */
  done: Promise<void>;
  cancel(): void;
}

export interface PageSize {
  widthPt: number;
  heightPt: number;
}

/** What the page view needs of a document; a test can stand in for pdf.js with it. */
export interface PdfSource {
  readonly pageCount: number;
  pageSize(n: number): Promise<PageSize>;
  draw(n: number, canvas: HTMLCanvasElement, widthPx: number): PdfDrawing;
  layText(n: number, container: HTMLElement, widthPx: number): Promise<void>;
  links(n: number): Promise<PdfLink[]>;
  close(): void;
}

interface LinkAnnotation {
  subtype?: unknown;
  rect?: unknown;
  url?: unknown;
  dest?: unknown;
}

export class PdfDocument implements PdfSource {
  private constructor(
    private readonly task: PDFDocumentLoadingTask,
    private readonly document: PDFDocumentProxy,
  ) {}

  /** Opens the document at the address; a failure destroys the loading task and is passed on. */
  static async open(url: string): Promise<PdfDocument> {
    const task = openPdfUrl(url);
    try {
      return new PdfDocument(task, await task.promise);
    } catch (error) {
      void task.destroy();
      throw error;
    }
  }

  get pageCount(): number {
    return this.document.numPages;
  }

  async pageSize(n: number): Promise<PageSize> {
    const viewport = (await this.document.getPage(n)).getViewport({ scale: 1 });
    return { widthPt: viewport.width, heightPt: viewport.height };
  }

  draw(n: number, canvas: HTMLCanvasElement, widthPx: number): PdfDrawing {
    let cancelled = false;
    let cancelRender: (() => void) | undefined;
    const done = (async () => {
      const page = await this.document.getPage(n);
      if (cancelled) return;
      const scale = widthPx / page.getViewport({ scale: 1 }).width;
      const viewport = page.getViewport({ scale });
      canvas.width = Math.round(viewport.width);
      canvas.height = Math.round(viewport.height);
      const render = page.render({ canvas, viewport });
      cancelRender = () => render.cancel();
      await render.promise;
    })().catch((error: unknown) => {
      if (!cancelled) throw error;
    });
    return {
      done,
      cancel: () => {
        cancelled = true;
        cancelRender?.();
      },
    };
  }

  async layText(n: number, container: HTMLElement, widthPx: number): Promise<void> {
    const page = await this.document.getPage(n);
    const scale = widthPx / page.getViewport({ scale: 1 }).width;
    container.style.setProperty("--total-scale-factor", String(scale));
    const layer = new TextLayer({
      textContentSource: page.streamTextContent(),
      container,
      viewport: page.getViewport({ scale }),
    });
    await layer.render();
  }

  async links(n: number): Promise<PdfLink[]> {
    const page = await this.document.getPage(n);
    const viewport = page.getViewport({ scale: 1 });
    const toPage = (x: number, y: number) => viewport.convertToViewportPoint(x, y);
    const annotations = (await page.getAnnotations()) as LinkAnnotation[];
    const links: PdfLink[] = [];
    for (const annotation of annotations) {
      if (annotation.subtype !== "Link") continue;
      const box = linkBoxOf(annotation.rect, toPage, viewport.width, viewport.height);
      if (box === undefined) continue;
      const url = allowedLinkAddress(annotation.url);
      if (url !== undefined) {
        links.push({ ...box, url });
      } else if (annotation.dest !== undefined && annotation.dest !== null) {
        const destination = annotation.dest;
        links.push({
          ...box,
          page: async () => {
            const index = await pdfDestinationPage(this.document, destination);
            return index === undefined ? undefined : index + 1;
          },
        });
      }
    }
    return links;
  }

  close(): void {
    void this.task.destroy();
  }
}
