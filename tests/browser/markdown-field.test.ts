// The Markdown field's editing in real Chromium: the front end's sources are served by
// the browser tests' build and the field is mounted on an otherwise empty page.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { useChromium } from "./harness";

const served = useChromium();

interface FieldLog {
  changes: string[];
  finished: number;
}

/** A page holding one field with the given text, its changes and finishes logged. */
async function pageWithField(text: string): Promise<Page> {
  const page = await served.browser.newPage();
  await page.goto(served.site.url + "/");
  // Kept as text: the test runner would otherwise rewrite the dynamic import for Node.
  await page.evaluate(`(async () => {
    const { loadMarkdownEditor, MarkdownField } = await import("/src/import/markdown/field.ts");
    await loadMarkdownEditor();
    const log = { changes: [], finished: 0 };
    const field = new MarkdownField(
      {
        placeholder: "Write…",
        onChange: (t) => log.changes.push(t),
        onFinish: () => (log.finished += 1),
      },
      ${JSON.stringify(text)},
    );
    document.body.replaceChildren(field.element);
    Object.assign(window, { field, log });
    field.focus();
  })()`);
  await page.waitForSelector(".md-field .md-editor .cm-content");
  return page;
}

const fieldText = (page: Page) =>
  page.evaluate(() => (window as never as { field: { text(): string } }).field.text());
const fieldLog = (page: Page) => page.evaluate(() => (window as never as { log: FieldLog }).log);

async function placeCursorAtEnd(page: Page) {
  await page.keyboard.press("Control+End");
}

describe("MarkdownField", () => {
  it("continues a task list with an unchecked box on Enter", async () => {
    const page = await pageWithField("- [x] done");
    await placeCursorAtEnd(page);
    await page.keyboard.press("Enter");
    await page.keyboard.type("next");
    expect(await fieldText(page)).toBe("- [x] done\n- [ ] next");
    expect((await fieldLog(page)).changes.at(-1)).toBe("- [x] done\n- [ ] next");
    await page.close();
  });

  it("ends a list on Enter on an item that holds only its marker", async () => {
    const page = await pageWithField("- a\n- b");
    await placeCursorAtEnd(page);
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    expect(await fieldText(page)).toBe("- a\n- b\n");
    await page.close();
  });

  it("wraps a selected word as a link when an address is pasted over it", async () => {
    const page = await pageWithField("see here");
    await placeCursorAtEnd(page);
    await page.keyboard.press("Shift+Control+ArrowLeft");
    const paste = (text: string) =>
      page.evaluate((pasted) => {
        const data = new DataTransfer();
        data.setData("text/plain", pasted);
        document
          .querySelector(".cm-content")!
          .dispatchEvent(
            new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }),
          );
      }, text);
    await paste("https://example.org/a");
    expect(await fieldText(page)).toBe("see [here](https://example.org/a)");
    await placeCursorAtEnd(page);
    await page.keyboard.type(" ");
    await paste("https://example.org/b");
    expect(await fieldText(page)).toBe("see [here](https://example.org/a) https://example.org/b");
    await page.close();
  });

  it("finishes on Escape without changing the text, and undoes with Ctrl+Z", async () => {
    const page = await pageWithField("text");
    await placeCursorAtEnd(page);
    await page.keyboard.type("!");
    await page.keyboard.press("Escape");
    expect(await fieldText(page)).toBe("text!");
    expect((await fieldLog(page)).finished).toBe(1);
    await page.keyboard.press("Control+z");
    expect(await fieldText(page)).toBe("text");
    await page.close();
  });

  it("focuses the editor when its frame is pressed, and replaces the text in one change", async () => {
    const page = await pageWithField("");
    await page.evaluate(() => {
      const field = document.querySelector<HTMLElement>(".md-field")!;
      field.style.padding = "40px";
      (document.activeElement as HTMLElement | null)?.blur();
    });
    await page.mouse.click(10, 10);
    expect(
      await page.evaluate(() => document.activeElement?.classList.contains("cm-content")),
    ).toBe(true);
    await page.evaluate(() =>
      (window as never as { field: { setText(t: string): void } }).field.setText("new"),
    );
    expect((await fieldLog(page)).changes).toEqual(["new"]);
    await page.close();
  });
});

/** The colours of one row of a screenshot, read back through a canvas in the page. */
async function rowColours(page: Page, png: Buffer, row: number): Promise<number[][]> {
  return page.evaluate(
    async ({ data, row }) => {
      const image = new Image();
      image.src = "data:image/png;base64," + data;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.width;
      canvas.height = image.height;
      const ctx = canvas.getContext("2d")!;
      ctx.drawImage(image, 0, 0);
      const pixels = ctx.getImageData(0, row, image.width, 1).data;
      const colours: number[][] = [];
      for (let i = 0; i < pixels.length; i += 4)
        colours.push([pixels[i], pixels[i + 1], pixels[i + 2]]);
      return colours;
    },
    { data: png.toString("base64"), row },
  );
}

describe("MarkdownPreview", () => {
  const faces = [
    { name: "a note's face", rgb: [255, 236, 170] },
    { name: "a done card's green", rgb: [98, 178, 112] },
  ];

  it.each(faces)("lets its text fade out into $name", async ({ rgb }) => {
    const page = await served.browser.newPage({ viewport: { width: 400, height: 300 } });
    await page.goto(served.site.url + "/");
    const text = Array.from({ length: 40 }, () => "█████ ██████ ███████ ████").join("\n\n");
    await page.evaluate(`(async () => {
      await import("/src/styles/index.css");
      const { MarkdownPreview } = await import("/src/import/markdown/preview.ts");
      const preview = new MarkdownPreview("", null);
      preview.setText(${JSON.stringify(text)});
      preview.element.style.height = "200px";
      const face = document.createElement("div");
      face.style.cssText =
        "position: fixed; left: 0; top: 0; width: 300px; height: 200px; color: #000;" +
        "background: rgb(${rgb.join(",")});";
      face.append(preview.element);
      document.body.replaceChildren(face);
    })()`);
    await page.waitForSelector(".md-preview .md-text p");
    const png = await page.screenshot({ clip: { x: 0, y: 0, width: 300, height: 200 } });
    const faded = await rowColours(page, png, 199);
    const far = faded.filter((c) => c.some((v, i) => Math.abs(v - rgb[i]) > 6));
    expect(far).toEqual([]);
    // The text above the fade is still there.
    const rows = await Promise.all([20, 30, 40, 50, 60].map((row) => rowColours(page, png, row)));
    expect(rows.flat().some((c) => c.every((v) => v < 60))).toBe(true);
    await page.close();
  });
});
