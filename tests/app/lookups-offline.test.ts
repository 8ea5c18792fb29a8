// The real window of a build that has no lookup service: a new card's book search and its film
// search say at once that they cannot add a title without one (not that no such title exists),
// offer no Enter to add, and Enter asks nothing; the feedback dialog says feedback is off as it
// opens, before anything is written, with nothing to send.
import { describe, expect, test } from "vitest";
import { useRunningApp, waitFor, xdotool } from "./harness";

const noService = (what: string) =>
  `Pellory can't add ${what} by its title without a lookup service, and this build has none. Select Write to make the card yourself.`;

describe("a build without a lookup service in the real window", () => {
  const session = useRunningApp({ xWindow: true });
  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  const note = () =>
    inPage<string | null>(
      `const note = document.querySelector(".new-card-search:not([hidden]) .pick-note");
       return note && !note.hidden ? note.textContent : null;`,
    );

  /** The centre of the row's choice with this label, once the row has come to rest. */
  const choiceAtRest = (label: string) => {
    let last = "";
    return waitFor(`the row's "${label}" at rest`, async () => {
      const point = await inPage<{ x: number; y: number } | null>(
        `const choice = [...document.querySelectorAll(".new-card-row .switch-choice")].find(
           (c) => c.textContent.trim() === ${JSON.stringify(label)},
         );
         if (!choice || choice.getClientRects().length === 0) return null;
         const r = choice.getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
      );
      const seen = JSON.stringify(point);
      const still = point !== null && seen === last;
      last = seen;
      return still ? point : undefined;
    });
  };
  const choose = async (label: string) => {
    const at = await choiceAtRest(label);
    await session.app.movePointer(session.window, at);
    await session.app.click(at);
  };

  test("a book search says it cannot add a title without a lookup service, and Enter does nothing", async () => {
    const { window } = session;
    await xdotool("windowactivate", "--sync", window).catch(() => "");
    // A click on the empty canvas gives the page the keyboard, under a window manager too.
    const empty = { x: 640, y: 420 };
    await session.app.movePointer(window, empty);
    await session.app.click(empty);
    await xdotool("key", "n");
    await waitFor(
      "the new card's text to take keys",
      async () =>
        (await inPage<boolean>("return document.activeElement?.isContentEditable === true")) ||
        undefined,
    );
    await xdotool("type", "--delay", "40", "Middlemarch");
    await waitFor(
      "the typed title in the card",
      async () =>
        (await inPage<boolean>("return document.activeElement?.textContent === 'Middlemarch'")) ||
        undefined,
    );
    await choose("Book");
    const field = await waitFor("the search field with the card's text", async () => {
      const value = await inPage<string | null>(
        `return document.querySelector(".new-card-search:not([hidden]) .picker-input")?.value ?? null;`,
      );
      return value === "Middlemarch" ? value : undefined;
    });
    expect(field).toBe("Middlemarch");
    await waitFor("the book search's word that it cannot add", async () =>
      (await note()) === noService("a book") ? true : undefined,
    );
    expect(
      await inPage<string>(`return document.querySelector(".new-card-hint").textContent`),
    ).toBe("Esc to go back");
    // Enter asks nothing and adds nothing: the note stays as it is.
    await inPage(
      `window.__pelloryTestNotes = [];
       new MutationObserver(() => window.__pelloryTestNotes.push(document.querySelector(".pick-note").textContent))
         .observe(document.querySelector(".pick-note"), { childList: true, characterData: true, subtree: true });
       window.__pelloryTestEnter = false;
       addEventListener("keydown", (event) => {
         if (event.key === "Enter") requestAnimationFrame(() => (window.__pelloryTestEnter = true));
       });
       return null;`,
    );
    await xdotool("key", "Return");
    await waitFor(
      "the page to take Enter",
      async () => (await inPage<boolean>("return window.__pelloryTestEnter")) || undefined,
    );
    expect(await inPage<string[]>("return window.__pelloryTestNotes;")).toEqual([]);
    expect(await note()).toBe(noService("a book"));
    expect(await inPage<number>("return document.querySelectorAll('.pick-row').length")).toBe(0);
  });

  test("a film or TV search says it cannot add a title without a lookup service", async () => {
    await choose("Film or TV");
    await waitFor("the film search's word that it cannot add", async () =>
      (await note()) === noService("a film or TV series") ? true : undefined,
    );
    expect(await inPage<number>("return document.querySelectorAll('.pick-row').length")).toBe(0);
    await xdotool("key", "Escape");
  });

  test("the feedback dialog says feedback is off as it opens, with nothing to send", async () => {
    const tool = await waitFor("the feedback tool", () =>
      inPage<{ x: number; y: number } | null>(
        `const tool = document.querySelector('.title-bar-tool[aria-label="Send feedback"]');
         if (!tool) return null;
         const r = tool.getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
      ).then((at) => at ?? undefined),
    );
    await session.app.movePointer(session.window, tool);
    await session.app.click(tool);
    const dialog = await waitFor("the open dialog", () =>
      inPage<{ note: string; fields: number; buttons: string[] } | null>(
        `const dialog = document.querySelector(".feedback");
         if (!dialog || dialog.hidden) return null;
         return {
           note: dialog.querySelector(".feedback-off")?.textContent ?? "",
           fields: dialog.querySelectorAll("textarea, input").length,
           buttons: [...dialog.querySelectorAll("button")].map((b) => b.textContent.trim()),
         };`,
      ).then((state) => state ?? undefined),
    );
    expect(dialog).toEqual({
      note: "Feedback is disabled in development builds.",
      fields: 0,
      buttons: ["Close"],
    });
  });
});
