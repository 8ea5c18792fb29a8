// Popped-out cards of the narrowest and the flattest shapes in the real application: in each
// window the key rows stand clear of each other and of the card's text, the card's title and
// its done row lie inside the card, and the menu stays inside the window.
import { describe, expect, test } from "vitest";
import {
  defaultDataFolder,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
} from "./harness";

const created = "2026-01-05T10:00:00.000Z";

function card(id: string, title: string, w: number, h: number, x: number, extra = {}) {
  return {
    id,
    title,
    type: "task",
    rect: { x, y: 0, w, h },
    hours: w * h,
    progress: 0,
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
    ...extra,
  };
}

/** A tall document that opens in its default app (two keys on the left) and a flat task. */
const cards = [
  card("tall", "A tall report with a title long enough to wrap", 1, 4, 0, {
    type: "document",
    source: {
      kind: "file",
      type: "document",
      originalName: "report.docx",
      assetPath: "Files/report.docx",
    },
  }),
  card("wide", "A flat task with a long title", 4, 1, 2),
];

async function seedDataFolder(folder: string): Promise<void> {
  const write = (file: string, value: unknown) => writeDataFile(folder, file, value);
  await writeOpenCanvas(folder, "Shapes", created);
  await write("canvases/Shapes/Files/report.docx", "not really a document");
  for (const each of cards) {
    await write(`canvases/Shapes/.pellory/cards/${each.id}.json`, each);
  }
}

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

interface Layout {
  window: { width: number; height: number };
  card: Box;
  keys: Box[];
  rows: Box[];
  texts: Box[];
  menu: Box;
}

const overlap = (a: Box, b: Box) =>
  a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const inside = (a: Box, b: Box) =>
  a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom;

describe("popped-out cards of every shape", () => {
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile)),
  });

  test.each([
    ["a 1 × 4 card, narrower than both key rows side by side", "tall", 142, 484],
    ["a 4 × 1 card, shorter than its text at the width's font", "wide", 472, 154],
  ])("lays out %s without overlap", async (_, id, width, height) => {
    const { app } = session;
    const label = `card-Shapes-${id}`;
    await waitFor("the Pop out entry", async () =>
      (await app.evalIn<boolean>(
        "main",
        `const card = document.querySelector('.near-card[data-card-id="${id}"]');
         if (!card) return false;
         const r = card.getBoundingClientRect();
         document.querySelector(".world-layer").dispatchEvent(new MouseEvent("contextmenu", {
           bubbles: true, cancelable: true, button: 2,
           clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 }));
         const entry = [...document.querySelectorAll(".menu-item")].find((item) => item.textContent.trim() === "Pop out");
         if (!entry) return false;
         entry.click();
         return true;`,
      ))
        ? true
        : undefined,
    );
    await waitFor("the card's window", async () =>
      (await app.windows()).includes(label) ? true : undefined,
    );
    await app.waitForPage(label);
    const info = await app.windowInfo(label);
    expect([info.width, info.height]).toEqual([width, height]);
    const layout = await waitFor(
      "the laid-out card",
      async () =>
        (await app.evalIn<Layout | null>(
          label,
          `const stage = document.querySelector(".stage");
         const title = document.querySelector(".near-title");
         if (!title || !title.textContent || !stage.style.getPropertyValue("--pop-out-band")) return null;
         const box = (e) => { const r = e.getBoundingClientRect();
           return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
         const shown = (e) => e.offsetParent !== null && getComputedStyle(e).visibility !== "hidden";
         document.querySelector(".pop-out-tools .key").click();
         const menu = document.querySelector(".popup-menu");
         const layout = {
           window: { width: innerWidth, height: innerHeight },
           card: box(document.querySelector(".near-card")),
           keys: [...document.querySelectorAll(".pop-out-tools .key")].map(box),
           rows: [...document.querySelectorAll(".pop-out-tools")].map(box),
           texts: [...document.querySelectorAll(".near-kind > *, .near-title, .tracker")]
             .filter(shown).filter((e) => e.getBoundingClientRect().width > 0).map(box),
           menu: box(menu),
         };
         menu.hidden = true;
         return layout;`,
        )) ?? undefined,
    );
    const { card: face, keys, rows, texts } = layout;
    // The left row holds More and, for the document, the key that opens it outside.
    expect(keys).toHaveLength(id === "tall" ? 4 : 3);
    expect(overlap(rows[0], rows[1])).toBe(false);
    // The kind row's parts, the title and the done row.
    expect(texts.length).toBeGreaterThanOrEqual(3);
    for (const text of texts) {
      expect(inside(text, face)).toBe(true);
      for (const key of keys) expect(overlap(key, text)).toBe(false);
    }
    const window = { left: 0, top: 0, right: layout.window.width, bottom: layout.window.height };
    expect(inside(layout.menu, window)).toBe(true);
  });
});
