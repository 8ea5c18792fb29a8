// Article extraction in headless Chromium: the time from a fetched page's HTML to its measured
// article (Readability's two passes, the word count, Markdown by turndown) for generated
// article pages of about 20 KB, 200 KB and 1.5 MB. Images are not downloaded (the fetcher
// answers only the page, as a web server would). Prints the median and the slowest of the runs
// per size.
// Run after `npm run build`: node bench/extraction-browser.mjs [--quick] [--runs=7]
import { launchChromium, serveSources } from "./browser.mjs";
import { numbers, option } from "./options.mjs";

const runs = option("runs", 7, 1);
const sizes = numbers("bytes", [20_000, 200_000, 1_500_000]);

/** Runs in the page: builds an article page of about `bytes` and times its extraction. */
function benchScript(bytes, runs) {
  return `(async () => {
    const { resolveArticle } = await import("/src/capture/article.ts");
    const words = "river stone light quiet morning garden letter window harbour field".split(" ");
    const paragraph = (i) => "<p>" + Array.from({ length: 80 }, (_, j) => words[(i * 7 + j) % words.length]).join(" ") + ".</p>";
    let body = "";
    for (let i = 0; body.length < ${bytes}; i++) {
      body += (i % 12 === 0 ? "<h2>Part " + i + "</h2>" : "") + paragraph(i);
    }
    const html = "<!doctype html><html><head><title>Bench</title></head><body><nav><a href='/'>Home</a></nav><article><h1>Bench</h1>" + body + "</article></body></html>";
    const fetcher = async () =>
      new Response(html, { status: 200, headers: { "content-type": "text/html; charset=utf-8" } });
    const times = [];
    let count = 0;
    for (let run = 0; run < ${runs}; run++) {
      const start = performance.now();
      const resolution = await resolveArticle("https://bench.example/article", fetcher);
      times.push(performance.now() - start);
      count = resolution.basis.count;
    }
    times.sort((a, b) => a - b);
    return { bytes: html.length, words: count, median: times[Math.floor(times.length / 2)], max: times.at(-1) };
  })()`;
}

const site = await serveSources(import.meta.url);
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.goto(site.url + "/favicon.svg");
  console.log("article extraction in Chromium (median / slowest of %d runs)", runs);
  for (const size of sizes) {
    const result = await page.evaluate(benchScript(size, runs));
    console.log(
      `  ${(result.bytes / 1000).toFixed(0).padStart(5)} KB, ${String(result.words).padStart(6)} words: ` +
        `${result.median.toFixed(1)} ms / ${result.max.toFixed(1)} ms`,
    );
  }
} finally {
  await browser.close();
  await site.close();
}
