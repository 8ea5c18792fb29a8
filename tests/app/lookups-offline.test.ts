// Title searches in the real window of a build that has no lookup service: a new card's book
// search and its film search say that the service could not be reached, rather than that no
// such title exists, and Enter asks again.
import { describe, expect, test } from "vitest";
import { useRunningApp, waitFor, xdotool } from "./harness";

const unreachable = "The lookup service could not be reached";

describe("title searches without a lookup service in the real window", () => {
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

  test("a book search says the service could not be reached, and so does asking again", async () => {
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
    await waitFor("the book search's failure", async () =>
      (await note()) === unreachable ? true : undefined,
    );
    // Enter with nothing to pick asks again; the answer is the same without a service.
    await inPage(
      `window.__pelloryTestNotes = [];
       new MutationObserver(() => window.__pelloryTestNotes.push(document.querySelector(".pick-note").textContent))
         .observe(document.querySelector(".pick-note"), { childList: true, characterData: true, subtree: true });
       return null;`,
    );
    await xdotool("key", "Return");
    const notes = await waitFor("the search asked again", async () => {
      const seen = await inPage<string[]>("return window.__pelloryTestNotes;");
      return seen.at(-1) === unreachable && seen.includes("Searching…") ? seen : undefined;
    });
    expect(notes.at(-1)).toBe(unreachable);
  });

  test("a film or TV search says the service could not be reached", async () => {
    await choose("Film or TV");
    await waitFor("the film search's failure", async () =>
      (await note()) === unreachable ? true : undefined,
    );
    expect(await inPage<number>("return document.querySelectorAll('.pick-row').length")).toBe(0);
  });
});
