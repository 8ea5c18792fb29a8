// The Markdown field's editing in real Chromium: the front end's sources are served by
// Vite's dev server and the field is mounted on an otherwise empty page.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, serveSources, type DevSite } from "./harness";

let site: DevSite;
let browser: Browser;
let base: string;

beforeAll(async () => {
  site = await serveSources();
  base = site.url;
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
});

interface FieldLog {
  changes: string[];
  finished: number;
}

/** A page holding one field with the given text, its changes and finishes logged. */
async function pageWithField(text: string): Promise<Page> {
  const page = await browser.newPage();
  await page.goto(base + "/");
  // Kept as text: the test runner would otherwise rewrite the dynamic import for Node.
  await page.evaluate(`(async () => {
    const { MarkdownField } = await import("/src/import/markdown/field.ts");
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
