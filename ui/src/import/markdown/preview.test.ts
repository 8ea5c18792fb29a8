// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import type { Root } from "mdast";
import { parseMarkdown } from "../../model/taskBoxes";
import { MarkdownPreview } from "./preview";

function imageSource() {
  return { source: vi.fn(async () => "blob:one"), release: vi.fn() };
}

describe("MarkdownPreview", () => {
  it("renders only when the text changes, releasing the images each time", () => {
    const images = imageSource();
    const preview = new MarkdownPreview("Write something", images);
    const render = vi.spyOn(preview.element.querySelector(".md-text")!, "replaceChildren");
    preview.setText("# Hello");
    preview.setText("# Hello");
    expect(render).toHaveBeenCalledTimes(1);
    expect(images.release).toHaveBeenCalledTimes(1);
    expect(preview.element.querySelector(".md-text")!.innerHTML).toBe("<h1>Hello</h1>");
    preview.setText("# Bye");
    expect(images.release).toHaveBeenCalledTimes(2);
  });

  it("shows its placeholder for a blank text", () => {
    const preview = new MarkdownPreview("Nothing yet", null);
    preview.setText(" \n ");
    expect(preview.element.classList.contains("is-empty")).toBe(true);
    const empty = preview.element.querySelector(".md-text > p.md-empty")!;
    expect(empty.textContent).toBe("Nothing yet");
    preview.setText("text");
    expect(preview.element.classList.contains("is-empty")).toBe(false);
  });

  it("enables task boxes only when it was given a tick handler", () => {
    const onTick = vi.fn();
    const ticking = new MarkdownPreview("", null, onTick);
    ticking.setText("- [ ] a\n- [x] b");
    const boxes = ticking.element.querySelectorAll<HTMLInputElement>("input");
    expect([...boxes].map((b) => b.disabled)).toEqual([false, false]);
    boxes[0].dispatchEvent(new Event("change"));
    expect(onTick).toHaveBeenCalledWith(0);

    const still = new MarkdownPreview("", null);
    still.setText("- [ ] a");
    expect(still.element.querySelector("input")!.disabled).toBe(true);
  });

  it("adopts a text without rendering it", () => {
    const preview = new MarkdownPreview("", null);
    preview.setText("- [ ] a");
    preview.adopt("- [x] a");
    preview.setText("- [x] a");
    expect(preview.element.querySelector("input")!.checked).toBe(false);
  });

  it("loads images through its source and releases it when disposed", async () => {
    const images = imageSource();
    const preview = new MarkdownPreview("", images);
    preview.setText("![](a.png) ![](../b.png)");
    await new Promise((done) => setTimeout(done, 0));
    expect(images.source.mock.calls).toEqual([["a.png"]]);
    preview.dispose();
    expect(images.release).toHaveBeenCalledTimes(2);
  });

  describe("with a parser that answers later", () => {
    /** A parser whose trees the test hands out, in any order. */
    function laterParser() {
      const asked = new Map<string, () => void>();
      const parse = (text: string) =>
        new Promise<Root>((done) => asked.set(text, () => done(parseMarkdown(text))));
      return { parse, answer: (text: string) => asked.get(text)!() };
    }
    const shown = (preview: MarkdownPreview) =>
      preview.element.querySelector(".md-text")!.textContent;
    const settle = () => new Promise((done) => setTimeout(done, 0));

    it.each([
      { order: "in order", asked: ["one", "two"], answers: ["one", "two"], result: "two" },
      { order: "older last", asked: ["one", "two"], answers: ["two", "one"], result: "two" },
      { order: "blank last", asked: ["one", " "], answers: ["one"], result: "Nothing yet" },
    ])("shows the newest text asked for, trees answered $order", async (c) => {
      const parser = laterParser();
      const images = imageSource();
      const preview = new MarkdownPreview("Nothing yet", images, undefined, parser.parse);
      for (const text of c.asked) preview.setText(text);
      expect(shown(preview)).toBe(c.asked.at(-1)!.trim() === "" ? "Nothing yet" : "");
      for (const text of c.answers) {
        parser.answer(text);
        await settle();
      }
      expect(shown(preview)).toBe(c.result);
    });

    it("shows nothing and loads no image once disposed while a tree was on its way", async () => {
      const parser = laterParser();
      const images = imageSource();
      const preview = new MarkdownPreview("", images, undefined, parser.parse);
      preview.setText("![](a.png) late");
      preview.dispose();
      parser.answer("![](a.png) late");
      await settle();
      expect(shown(preview)).toBe("");
      expect(images.source).not.toHaveBeenCalled();
      expect(images.release).toHaveBeenCalledTimes(1);
    });
  });
});
