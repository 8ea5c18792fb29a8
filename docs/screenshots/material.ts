// What the screenshot cards are made of, made afresh on every run: an article page with a
// figure, a PDF of a few pages with an outline, an EPUB book with a cover, and cover pictures
// drawn by ImageMagick. The same text and pictures come out every time.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { strToU8, zipSync } from "fflate";
import { pdfFromObjects } from "../../tests/fixtures/documents";

const run = promisify(execFile);

/** Sentences the documents are written from, in order, so that every run reads the same. */
const sentences = [
  "A long book asks for a plan more than for willpower.",
  "Read at the same hour each day and the pages add up without being counted.",
  "Most readers stop not because the book is hard but because they lose their place in it.",
  "Keep a short list of what you are reading now, and let everything else wait on the shelf.",
  "An hour of attention is worth more than three hours of half-reading between messages.",
  "When a chapter drags, skim its headings and return to it once the argument has moved on.",
  "Notes written in your own words are the ones you find again a year later.",
  "Finishing is a habit: close each week with one thing done, however small.",
  "A garden, like a reading list, grows best when something is pulled out for every seed sown.",
  "The slow reader remembers more than the fast one, and enjoys the walk on the way.",
];

/** A paragraph of `count` sentences starting at the `from`-th, wrapping round the list. */
export function paragraph(from: number, count = 4): string {
  return Array.from({ length: count }, (_, i) => sentences[(from + i) % sentences.length]).join(
    " ",
  );
}

export const article = {
  title: "How to Read a Long Book",
  author: "Mara Quint",
  path: "/essays/long-books",
  figure: "/essays/shelf.png",
};

/** The article as a publisher would serve it: a heading, a byline, paragraphs and a figure. */
export function articleHtml(): string {
  const body = Array.from({ length: 40 }, (_, i) => `<p>${paragraph(i, 5)}</p>`);
  body.splice(
    3,
    0,
    `<figure><img src="${article.figure}" width="640" height="320" alt="A shelf of books"><figcaption>One shelf, one season.</figcaption></figure>`,
  );
  body.splice(8, 0, "<h2>Make the time visible</h2>");
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${article.title}</title>
<meta name="author" content="${article.author}"></head><body><header><nav>Home · Essays</nav></header>
<main><article><h1>${article.title}</h1><p class="byline">By ${article.author}</p>${body.join("\n")}</article></main>
<footer>© The Reading Room</footer></body></html>`;
}

export const pdf = { title: "Field Guide to Focus", fileName: "field-guide-to-focus.pdf" };

const pdfChapters = [
  "Starting small",
  "Keeping a list",
  "One thing at a time",
  "Weekly review",
  "When plans slip",
  "Rest",
  "Looking back",
];

function escapePdf(text: string): string {
  return text.replace(/[\\()]/g, (c) => "\\" + c);
}

/** Lines of at most `width` characters, broken between words. */
function wrap(text: string, width: number): string[] {
  const lines: string[] = [];
  let line = "";
  for (const word of text.split(" ")) {
    if (line !== "" && line.length + 1 + word.length > width) {
      lines.push(line);
      line = word;
    } else line = line === "" ? word : `${line} ${word}`;
  }
  if (line !== "") lines.push(line);
  return lines;
}

/** Characters of 11-point Helvetica that fit the text column of a letter page. */
const pdfColumnChars = 88;

/** A letter-size PDF: a title page, then one page per chapter, with an outline of chapters. */
export function makePdf(): Uint8Array {
  const objects: string[] = [];
  const pages = pdfChapters.length;
  // 1 catalog, 2 pages, 3 regular font, 4 bold font, 5 info, 6 outline root, then the
  // outline items, then a page and its content stream per page.
  const firstItem = 7;
  const pageRef = (n: number) => firstItem + pages + n * 2;
  const kids = Array.from({ length: pages }, (_, i) => `${pageRef(i)} 0 R`).join(" ");
  objects.push("<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /PageMode /UseOutlines >>");
  objects.push(`<< /Type /Pages /Kids [${kids}] /Count ${pages} >>`);
  objects.push("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objects.push("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
  objects.push(`<< /Title (${pdf.title}) /Author (Ines Harrow) >>`);
  objects.push(
    `<< /Type /Outlines /First ${firstItem} 0 R /Last ${firstItem + pages - 1} 0 R /Count ${pages} >>`,
  );
  pdfChapters.forEach((chapter, i) => {
    const links = [
      i > 0 ? `/Prev ${firstItem + i - 1} 0 R` : "",
      i < pages - 1 ? `/Next ${firstItem + i + 1} 0 R` : "",
    ].join(" ");
    objects.push(`<< /Title (${chapter}) /Parent 6 0 R ${links} /Dest [${pageRef(i)} 0 R /Fit] >>`);
  });
  pdfChapters.forEach((chapter, i) => {
    const text: string[] = [];
    let y = 720;
    if (i === 0) {
      text.push(`BT /F2 26 Tf 72 ${y} Td (${pdf.title}) Tj ET`);
      y -= 28;
      text.push(`BT /F1 13 Tf 72 ${y} Td (Ines Harrow) Tj ET`);
      y -= 48;
    }
    text.push(`BT /F2 16 Tf 72 ${y} Td (${i + 1}. ${chapter}) Tj ET`);
    y -= 28;
    for (let p = 0; p < 7 && y > 90; p++) {
      for (const line of wrap(paragraph(i * 3 + p, 4), pdfColumnChars)) {
        text.push(`BT /F1 11 Tf 72 ${y} Td (${escapePdf(line)}) Tj ET`);
        y -= 15;
      }
      y -= 9;
    }
    text.push(`BT /F1 9 Tf 300 50 Td (${i + 1}) Tj ET`);
    const stream = text.join("\n");
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents ${pageRef(i) + 1} 0 R >>`,
    );
    objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
  });
  return pdfFromObjects(objects, " /Info 5 0 R");
}

export const epub = {
  title: "The Quiet Garden",
  author: "Tobias Wren",
  fileName: "the-quiet-garden.epub",
};

const epubChapters = ["Ground", "Seed", "Weather", "Harvest", "Winter"];

function escapeXml(text: string): string {
  return text.replace(/[<>&"]/g, (c) => `&#${c.charCodeAt(0)};`);
}

/** An EPUB 3 book of five chapters with a table of contents and a cover picture. */
export function makeEpub(cover: Uint8Array): Uint8Array {
  const file = (i: number) => `chapter-${i + 1}.xhtml`;
  const files: Record<string, Uint8Array> = {
    mimetype: strToU8("application/epub+zip"),
    "META-INF/container.xml": strToU8(
      `<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>`,
    ),
    "OEBPS/cover.png": cover,
  };
  epubChapters.forEach((chapter, i) => {
    const body = Array.from(
      { length: 80 },
      (_, p) => `<p>${escapeXml(paragraph(i * 5 + p, 5))}</p>`,
    );
    files[`OEBPS/${file(i)}`] = strToU8(
      `<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>${chapter}</title></head><body><h1>${i + 1}. ${chapter}</h1>${body.join("")}</body></html>`,
    );
  });
  const nav = epubChapters
    .map((chapter, i) => `<li><a href="${file(i)}">${i + 1}. ${chapter}</a></li>`)
    .join("");
  files["OEBPS/nav.xhtml"] = strToU8(
    `<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><head><title>Contents</title></head><body><nav epub:type="toc"><ol>${nav}</ol></nav></body></html>`,
  );
  const items = epubChapters
    .map((_, i) => `<item id="c${i + 1}" href="${file(i)}" media-type="application/xhtml+xml"/>`)
    .join("");
  const spine = epubChapters.map((_, i) => `<itemref idref="c${i + 1}"/>`).join("");
  files["OEBPS/content.opf"] = strToU8(
    `<?xml version="1.0" encoding="utf-8"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">urn:pellory:quiet-garden</dc:identifier><dc:title>${epub.title}</dc:title><dc:language>en</dc:language><dc:creator>${epub.author}</dc:creator></metadata><manifest><item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/><item id="cover" href="cover.png" media-type="image/png" properties="cover-image"/>${items}</manifest><spine>${spine}</spine></package>`,
  );
  // A fixed time for every entry, so that the same book comes out byte for byte.
  return zipSync(files, { level: 6, mtime: new Date("2026-01-01T00:00:00Z") });
}

/** A picture of a cover or a figure: two colours in a gradient, with a title if given. */
export async function picture(
  width: number,
  height: number,
  colours: [string, string],
  title = "",
): Promise<Uint8Array> {
  const args = ["-size", `${width}x${height}`, `gradient:${colours[0]}-${colours[1]}`];
  if (title !== "") {
    args.push(
      "-fill",
      "white",
      "-font",
      "DejaVu-Serif-Bold",
      "-pointsize",
      String(Math.round(width / 9)),
      "-gravity",
      "center",
      "-size",
      `${Math.round(width * 0.8)}x`,
    );
    args.push("(", "-background", "none", `caption:${title}`, ")", "-composite");
  }
  // No time stamps in the file, so that the picture is the same from run to run.
  args.push("-define", "png:exclude-chunks=date,time", "png:-");
  const { stdout } = await run("convert", args, { encoding: "buffer", maxBuffer: 1 << 24 });
  return new Uint8Array(stdout);
}
