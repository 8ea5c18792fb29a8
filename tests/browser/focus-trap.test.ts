// The focus trap the modal dialogs share, in Chromium with real Tab presses: the focus goes
// round the dialog's controls and never leaves it, goes back where it was when the dialog
// closes, and a dialog opened over another holds it until it closes.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { blankPage, useChromium } from "./harness";

const served = useChromium();

/**
 * A page with a button before and after two dialogs. The first holds, in order: a button, a
 * hidden button, a disabled button, a button out of the tab order, a field, a part made inert,
 * a link and an editor; the second holds two buttons. `window.traps` holds a trap for each.
 */
async function dialogsPage(): Promise<Page> {
  const page = await blankPage(served.browser, served.site);
  await page.evaluate(`(async () => {
    document.body.innerHTML = \`
      <button id="before">before</button>
      <div id="first">
        <button id="one">one</button>
        <button id="hidden" hidden>hidden</button>
        <button id="disabled" disabled>disabled</button>
        <button id="untabbed" tabindex="-1">untabbed</button>
        <input id="field">
        <div inert><button id="inert">inert</button></div>
        <a id="link" href="#nowhere">link</a>
        <div id="editor" contenteditable="true">text</div>
      </div>
      <div id="second"><button id="yes">yes</button><button id="no">no</button></div>
      <button id="after">after</button>\`;
    const { FocusTrap } = await import("/src/controls/focusTrap.ts");
    window.traps = {
      first: new FocusTrap(document.getElementById("first")),
      second: new FocusTrap(document.getElementById("second")),
    };
  })()`);
  return page;
}

const focusedId = (page: Page) => page.evaluate(() => document.activeElement?.id ?? "");

/** Presses the key and answers the id of the element that has the focus after it. */
async function pressTo(page: Page, key: string): Promise<string> {
  await page.keyboard.press(key);
  return focusedId(page);
}

describe("the focus trap", () => {
  it("goes round the dialog's controls both ways and gives the focus back on close", async () => {
    const page = await dialogsPage();
    await page.focus("#before");
    await page.evaluate(() => (window as any).traps.first.open());
    expect(await focusedId(page)).toBe("first");
    const forward = [];
    for (let press = 0; press < 5; press++) forward.push(await pressTo(page, "Tab"));
    expect(forward).toEqual(["one", "field", "link", "editor", "one"]);
    const back = [];
    for (let press = 0; press < 4; press++) back.push(await pressTo(page, "Shift+Tab"));
    expect(back).toEqual(["editor", "link", "field", "one"]);
    await page.evaluate(() => (window as any).traps.first.close());
    expect(await focusedId(page)).toBe("before");
    // Closed, it holds nothing.
    await page.focus("#after");
    expect(await pressTo(page, "Shift+Tab")).toBe("no");
  });

  it("leaves Tab to an editor that takes it", async () => {
    const page = await dialogsPage();
    await page.evaluate(() => {
      // The editor indents on Tab, as a note's editor does.
      document.getElementById("editor")!.addEventListener("keydown", (event) => {
        if (event.key === "Tab") event.preventDefault();
      });
      (window as any).traps.first.open();
    });
    await page.focus("#editor");
    expect(await pressTo(page, "Tab")).toBe("editor");
  });

  it("brings a focus lost from the dialog back in at its first or last control", async () => {
    const page = await dialogsPage();
    await page.evaluate(() => (window as any).traps.first.open(document.getElementById("link")));
    expect(await focusedId(page)).toBe("link");
    // A redraw took the focused control away: the focus fell out of the dialog.
    await page.evaluate(() => (document.activeElement as HTMLElement).blur());
    expect(await pressTo(page, "Tab")).toBe("one");
    await page.evaluate(() => (document.activeElement as HTMLElement).blur());
    expect(await pressTo(page, "Shift+Tab")).toBe("editor");
    await page.focus("#after");
    expect(await pressTo(page, "Tab")).toBe("one");
  });

  it("holds the focus in a dialog opened over another, then in the first again", async () => {
    const page = await dialogsPage();
    await page.evaluate(() => (window as any).traps.first.open());
    await page.focus("#field");
    await page.evaluate(() => (window as any).traps.second.open(document.getElementById("yes")));
    expect([await pressTo(page, "Tab"), await pressTo(page, "Tab")]).toEqual(["no", "yes"]);
    await page.evaluate(() => (window as any).traps.second.close());
    expect(await focusedId(page)).toBe("field");
    expect(await pressTo(page, "Tab")).toBe("link");
  });
});

describe("a redraw", () => {
  it("gives the focus to the control in the same place among the new ones", async () => {
    const page = await dialogsPage();
    await page.evaluate(`(async () => {
      const { keepFocusPlace } = await import("/src/controls/focusTrap.ts");
      const second = document.getElementById("second");
      document.getElementById("no").focus();
      keepFocusPlace(second, () => {
        second.innerHTML = '<button id="yes2">yes</button><button id="no2">no</button>';
      });
    })()`);
    expect(await focusedId(page)).toBe("no2");
  });
});
