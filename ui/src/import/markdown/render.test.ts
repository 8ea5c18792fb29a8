// @vitest-environment happy-dom
import type { Root } from "mdast";
import { describe, expect, it, vi } from "vitest";
import { bookLinkHref, parseBookLink } from "./bookLinks";
import { isContainedImagePath } from "./imagePaths";
import { enableTaskBoxes, renderMarkdownTree, type ImageAddresses } from "./render";
import { parseMarkdown } from "../../model/taskBoxes";

function render(
  text: string,
  options: {
    images?: ImageAddresses;
    openInBook?: (a: string) => void;
    openLink?: (a: string) => void;
  } = {},
) {
  const container = document.createElement("div");
  container.append(
    renderMarkdownTree(
      parseMarkdown(text),
      options.openLink ?? (() => {}),
      options.images,
      options.openInBook,
    ),
  );
  document.body.append(container);
  return container;
}

const settle = () => new Promise((done) => setTimeout(done, 0));

describe("renderMarkdownTree", () => {
  it.each([
    ["# Title", "<h1>Title</h1>"],
    ["### Small", "<h3>Small</h3>"],
    ["a *b* **c** ~~d~~ `e`", "<p>a <em>b</em> <strong>c</strong> <del>d</del> <code>e</code></p>"],
    ["> quoted", "<blockquote><p>quoted</p></blockquote>"],
    ["---", "<hr>"],
    ["line  \nbreak", "<p>line<br>break</p>"],
    ["- a\n- b", '<ul class="is-tight"><li><p>a</p></li><li><p>b</p></li></ul>'],
    ["3. c\n4. d", '<ol start="3" class="is-tight"><li><p>c</p></li><li><p>d</p></li></ol>'],
    ["1. a\n\n2. b", "<ol><li><p>a</p></li><li><p>b</p></li></ol>"],
    ["```verse\nA line\n```", '<pre class="md-verse"><code data-lang="verse">A line</code></pre>'],
    ["```\nx < y\n```", "<pre><code>x &lt; y</code></pre>"],
    [
      "x[^n]\n\n[^n]: note",
      '<p>x<sup>[n]</sup></p><div class="md-footnote"><span class="md-footnote-label">[n] </span><p>note</p></div>',
    ],
    [
      '[x][ref]\n\n[ref]: https://a.example "T"',
      '<p><a href="https://a.example" title="T">x</a></p>',
    ],
    ["[x][missing]", "<p>[x][missing]</p>"],
    ["[x](ftp://files.example/a)", "<p><span>x</span></p>"],
    ["[x](MAILTO:me@example.org)", '<p><a href="MAILTO:me@example.org">x</a></p>'],
    ["", ""],
  ])("%j", (text, html) => {
    expect(render(text).innerHTML).toBe(html);
  });

  it("aligns table cells by their column and heads the first row", () => {
    const html = render("| a | b | c |\n|:--|--:|---|\n| 1 | 2 | 3 |").innerHTML;
    expect(html).toBe(
      '<table><thead><tr><th style="text-align: left;">a</th><th style="text-align: right;">b</th><th>c</th></tr></thead>' +
        '<tbody><tr><td style="text-align: left;">1</td><td style="text-align: right;">2</td><td>3</td></tr></tbody></table>',
    );
  });

  it("renders task boxes disabled until enabled, and reports the changed box", () => {
    const container = render("- [ ] a\n- [x] b");
    const boxes = [...container.querySelectorAll<HTMLInputElement>("li.md-task input")];
    expect(boxes.map((b) => [b.checked, b.disabled])).toEqual([
      [false, true],
      [true, true],
    ]);
    expect(boxes[0].parentElement!.tagName).toBe("P");
    const onTick = vi.fn();
    enableTaskBoxes(container, onTick);
    expect(boxes[1].disabled).toBe(false);
    boxes[1].dispatchEvent(new Event("change"));
    expect(onTick).toHaveBeenCalledWith(1);
  });

  it("opens web links through the caller and never follows them itself", () => {
    const openLink = vi.fn();
    const anchor = render("[x](https://example.org/a)", { openLink }).querySelector("a")!;
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    anchor.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(openLink).toHaveBeenCalledWith("https://example.org/a");
  });

  it("opens book links in the book, and shows them as text without a book", () => {
    const openInBook = vi.fn();
    const anchor = render("[ch](#/ch2.xhtml#s1)", { openInBook }).querySelector("a")!;
    expect(anchor.getAttribute("href")).toBe("#");
    anchor.click();
    expect(openInBook).toHaveBeenCalledWith("#/ch2.xhtml#s1");
    expect(render("[ch](#/ch2.xhtml)").innerHTML).toBe("<p><span>ch</span></p>");
  });

  it("copies anchors from node data", () => {
    const tree: Root = {
      type: "root",
      children: [
        {
          type: "paragraph",
          data: { anchors: ["a1", "a2"] } as never,
          children: [{ type: "text", value: "x" }],
        },
      ],
    };
    const container = document.createElement("div");
    container.append(renderMarkdownTree(tree, () => {}));
    expect(container.innerHTML).toBe('<p data-anchors="a1 a2">x</p>');
  });
});

describe("nothing in card text runs", () => {
  it.each([
    ["a script tag", "<script>window.ran = true</script>"],
    ["an inline handler", '<img src="x" onerror="window.ran = true">'],
    ["raw HTML inside a paragraph", 'text <b onclick="window.ran = true">bold</b>'],
    ["an iframe", '<iframe src="javascript:window.ran=true"></iframe>'],
  ])("shows %s as text", async (_name, text) => {
    const container = render(text);
    await settle();
    expect(container.querySelector("script, img, b, iframe")).toBeNull();
    expect(container.querySelector(".md-html")).not.toBeNull();
    expect(container.textContent).toContain("<");
    expect((window as unknown as { ran?: boolean }).ran).toBeUndefined();
  });

  it.each([
    ["javascript:", "[x](javascript:alert(1))"],
    ["JavaScript: in capitals", "[x](JavaScript:alert(1))"],
    ["data:", "[x](data:text/html,<script>alert(1)</script>)"],
    ["vbscript:", "[x](vbscript:msgbox)"],
    ["a reference to javascript:", "[x][r]\n\n[r]: javascript:alert(1)"],
  ])("renders a %s link as plain text", (_name, text) => {
    const container = render(text);
    expect(container.querySelector("a")).toBeNull();
    expect(container.textContent).toBe("x");
  });
});

describe("images", () => {
  it.each([
    ["an absolute path without alt", "![](/etc/passwd)", "[image]"],
    ["a web address", "![x](https://example.org/a.png)", "[image: x]"],
    ["a parent folder", "![x](../other/a.png)", "[image: x]"],
    ["a parent folder inside the path", "![x](pics/../../a.png)", "[image: x]"],
    ["an escaped parent folder", "![x](pics/%2e%2e/%2e%2e/a.png)", "[image: x]"],
    ["an escaped slash", "![x](%2fetc/passwd)", "[image: x]"],
    ["a file address", "![x](file:///etc/passwd)", "[image: x]"],
    ["a backslash path", "![x](..\\\\a.png)", "[image: x]"],
    ["an undefined reference", "![x][nope]", "![x][nope]"],
  ])("never loads %s", async (_name, text, shown) => {
    const images = vi.fn(() => "blob:x");
    const container = render(text, { images });
    await settle();
    expect(images).not.toHaveBeenCalled();
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toBe(shown);
  });

  it("asks the caller's loader for a relative path and shows its object URL", async () => {
    const images = vi.fn(async () => "blob:http://app/1234");
    const container = render('![A cat](pics/a.png "Cat")', { images });
    await settle();
    expect(images).toHaveBeenCalledWith("pics/a.png");
    const image = container.querySelector("img")!;
    expect(image.className).toBe("md-img");
    expect(image.getAttribute("src")).toBe("blob:http://app/1234");
    expect([image.alt, image.title, image.draggable, image.loading]).toEqual([
      "A cat",
      "Cat",
      false,
      "lazy",
    ]);
  });

  it("shows the placeholder when the loader finds nothing or fails", async () => {
    const container = render("![a](a.png) ![b](b.png)", {
      images: async (path) => {
        if (path === "b.png") throw new Error("unreadable");
        return undefined;
      },
    });
    await settle();
    expect(container.textContent).toBe("[image: a] [image: b]");
  });

  it("shows the host's asset addresses and never an address the app did not make", async () => {
    const container = render("![a](a.png)", { images: () => "https://tracker.example/pixel" });
    await settle();
    expect(container.querySelector("img")).toBeNull();
    const allowed = render("![a](a.png)", { images: () => "asset://localhost/data/a.png" });
    await settle();
    expect(allowed.querySelector("img")?.getAttribute("src")).toBe("asset://localhost/data/a.png");
  });

  it.each([
    ["pics/a.png", true],
    ["a b.png", true],
    ["./a.png", true],
    ["..a.png", true],
    ["", false],
    ["/a.png", false],
    ["//host/a.png", false],
    ["C:/a.png", false],
    ["a/..", false],
    ["a/%2E%2E/b", false],
    ["%zz", false],
    ["a\u0000.png", false],
  ])("%j stays inside the folder: %s", (path, contained) => {
    expect(isContainedImagePath(path)).toBe(contained);
  });
});

describe("book links", () => {
  it.each([
    ["ch1.xhtml", undefined, "#/ch1.xhtml"],
    ["text/ch1.xhtml", "p3", "#/text/ch1.xhtml#p3"],
  ])("%s#%s is written %s and read back", (path, fragment, href) => {
    expect(bookLinkHref(path, fragment)).toBe(href);
    expect(parseBookLink(href)).toEqual(fragment === undefined ? { path } : { path, fragment });
  });

  it("reads nothing from an address without the prefix", () => {
    expect(parseBookLink("https://example.org/#/x")).toBeUndefined();
    expect(parseBookLink("#x")).toBeUndefined();
  });
});
