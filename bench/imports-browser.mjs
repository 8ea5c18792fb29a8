// File imports in headless Chromium: the time from a file's bytes to its measured card for a
// 300-page PDF (pdf.js reading every page's text, the outline and drawing the cover), a 1 MB
// EPUB (unzipping, reading the package and converting every chapter) and a one-hour WAV
// recording (the media element's metadata and the waveform decoded at 4000 Hz). The files are
// made here: the PDF with Ghostscript, the book and the recording in the page.
// Prints the median and the slowest of the runs per file.
// Run after `npm run build`: node bench/imports-browser.mjs [--quick] [--runs=5] [--pages=300]
//   [--chapters=60 (of about 16 KB zipped)] [--seconds=3600 (of the recording)]
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchChromium, serveSources } from "./browser.mjs";
import { option } from "./options.mjs";

const runs = option("runs", 5, 1);
const pages = option("pages", 300, 10);
const chapters = option("chapters", 60, 2);
const seconds = option("seconds", 3600, 60);

/** A PDF of `pages` pages of about 300 words, with an outline entry every 10 pages. */
function makePdf(pages) {
  const folder = mkdtempSync(path.join(os.tmpdir(), "pellory-bench-"));
  try {
    const words = "river stone light quiet morning garden letter window harbour field".split(" ");
    let ps = "%!PS\n/Helvetica findfont 9 scalefont setfont\n";
    for (let p = 0; p < pages; p += 10)
      ps += `[ /Page ${p + 1} /Title (Part ${p / 10 + 1}) /OUT pdfmark\n`;
    for (let p = 0; p < pages; p++) {
      for (let line = 0; line < 30; line++) {
        const text = Array.from({ length: 10 }, (_, i) => words[(p + line + i) % 10]).join(" ");
        ps += `40 ${760 - line * 22} moveto (${text}) show\n`;
      }
      ps += "showpage\n";
    }
    writeFileSync(path.join(folder, "bench.ps"), ps);
    execFileSync("gs", [
      "-q",
      "-dNOPAUSE",
      "-dBATCH",
      "-dSAFER",
      "-sDEVICE=pdfwrite",
      `-sOutputFile=${path.join(folder, "bench.pdf")}`,
      path.join(folder, "bench.ps"),
    ]);
    return readFileSync(path.join(folder, "bench.pdf"));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/** Runs in the page: makes the file, then times `resolveFile` on it. */
function benchScript(kind) {
  return `(async () => {
    const { resolveFile } = await import("/src/capture/dispatch.ts");
    let bytes;
    let type;
    if (${JSON.stringify(kind)} === "pdf") {
      bytes = new Uint8Array(await (await fetch("/bench/bench.pdf")).arrayBuffer());
      type = "pdf";
    } else if (${JSON.stringify(kind)} === "epub") {
      const { epub } = await import("/src/import/epub/testBooks.ts");
      // Words of random letters, so that the book stays about 1 MB once compressed.
      let seed = 7;
      const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
      const word = () => Array.from({ length: 3 + Math.floor(random() * 7) }, () => String.fromCharCode(97 + Math.floor(random() * 26))).join("");
      const files = {};
      let manifest = "";
      let spine = "";
      let nav = "";
      for (let c = 0; c < ${chapters}; c++) {
        let body = "<h1>Chapter " + c + "</h1>";
        while (body.length < 28000) body += "<p>" + Array.from({ length: 80 }, word).join(" ") + ".</p>";
        files["OEBPS/c" + c + ".xhtml"] = "<html><body>" + body + "</body></html>";
        manifest += '<item id="c' + c + '" href="c' + c + '.xhtml" media-type="application/xhtml+xml"/>';
        spine += '<itemref idref="c' + c + '"/>';
        nav += '<li><a href="c' + c + '.xhtml">Chapter ' + c + '</a></li>';
      }
      manifest += '<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>';
      files["OEBPS/nav.xhtml"] = '<html><body><nav epub:type="toc"><ol>' + nav + "</ol></nav></body></html>";
      bytes = epub({ manifest, spine, files });
      type = "epub";
    } else {
      const rate = 8000;
      const seconds = ${seconds};
      bytes = new Uint8Array(44 + rate * seconds);
      const view = new DataView(bytes.buffer);
      const text = (at, s) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
      text(0, "RIFF"); view.setUint32(4, 36 + rate * seconds, true); text(8, "WAVEfmt ");
      view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
      view.setUint32(24, rate, true); view.setUint32(28, rate, true); view.setUint16(32, 1, true);
      view.setUint16(34, 8, true); text(36, "data"); view.setUint32(40, rate * seconds, true);
      for (let i = 44; i < bytes.length; i++) bytes[i] = 128 + Math.round(60 * Math.sin(i / 9) * Math.sin(i / 40000));
      type = "audio";
    }
    const times = [];
    let basis;
    for (let run = 0; run < ${runs}; run++) {
      const start = performance.now();
      basis = (await resolveFile(bytes, type)).basis;
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    return { bytes: bytes.length, basis, median: times[Math.floor(times.length / 2)], max: times.at(-1) };
  })()`;
}

const pdf = makePdf(pages);
const site = await serveSources(import.meta.url);
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.route(site.url + "/bench/*", (route) =>
    route.request().url().endsWith(".pdf")
      ? route.fulfill({ body: pdf })
      : route.fulfill({ contentType: "text/html", body: "<!doctype html><title>bench</title>" }),
  );
  await page.goto(site.url + "/bench/blank.html");
  console.log("file imports in Chromium (median / slowest of %d runs)", runs);
  for (const [kind, label] of [
    ["pdf", `${pages}-page PDF`],
    ["epub", `${chapters}-chapter EPUB`],
    ["audio", `${seconds / 60} min WAV`],
  ]) {
    const r = await page.evaluate(benchScript(kind));
    const measure =
      r.basis.measure === "duration"
        ? `${r.basis.seconds} s`
        : `${r.basis.count} ${r.basis.measure}`;
    console.log(
      `  ${label.padEnd(14)} ${(r.bytes / 1e6).toFixed(1).padStart(5)} MB, ${measure.padStart(14)}: ` +
        `${r.median.toFixed(0)} ms / ${r.max.toFixed(0)} ms`,
    );
  }
} finally {
  await browser.close();
  await site.close();
}
