// Plans an AI client adds with add_plan through `pellory --mcp`, at the centre of the view,
// onto a canvas where the user has an untitled group of six cards and a label: beside the
// group, just above it, and over it. Each time the user's group stays as it was, and the plan
// is a group of its own under its name, clear of the label, once its titles' lookups are over.
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { cardMargin } from "../../ui/src/model/groupOutline";
import { inflateRect, rectsOverlap, type Rect } from "../../ui/src/model/rect";
import {
  defaultDataFolder,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
} from "./harness";
import { RelayClient } from "./relayClient";

const created = "2026-01-05T10:00:00.000Z";
const canvas = "Reading list";
const zoom = 60;

/** Two rows of three small cards, 0 to 3.6 across and 0 to 2.3 down: one untitled group. */
const userCards = [0, 1, 2, 3, 4, 5]
  .map((i) => ({ id: `u${i + 1}`, x: (i % 3) * 1.3, y: i < 3 ? 0 : 1.3 }))
  .map(({ id, x, y }) => ({
    id,
    title: `Chore ${id}`,
    type: "task",
    rect: { x, y, w: 1, h: 1 },
    hours: 1,
    progress: 0,
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
  }));
const userGroup = { id: "mine", title: "", cardIds: userCards.map((card) => card.id) };
const label = {
  id: "label",
  text: "Read before May",
  x: -5.5,
  y: 0.8,
  sizeWorld: 0.6,
  colour: "teal",
};

const planTitle = "Learn Rust";
// Its link (to a short page served here) is measured and its book's lookup fails (there is no
// lookup service); both land at another size than they are expected to have, so that the
// plan's cards land packed in another shape than the one its place was first found for.
const planText = (articleUrl: string) =>
  [
    `# Pellory plan: ${planTitle}`,
    "",
    "A month of evenings.",
    "",
    "1. goal: Read the book (6h)",
    `2. ${articleUrl}`,
    "3. book: Programming Rust",
    "4. goal: Build a CLI",
    "   - Parse args (1h)",
    "   - Tests (2h)",
  ].join("\n");
const planCardCount = 5;

/** Where the centre of the view is, and so where the plan is asked to go. */
const centres = {
  "beside the user's group, between it and a label": { x: -1.8, y: 1.2 },
  "just above the user's group": { x: 1.8, y: -2.4 },
  "over the user's group": { x: 1.8, y: 1.2 },
};

async function seedDataFolder(dataFolder: string, centre: { x: number; y: number }) {
  const write = (file: string, value: unknown) => writeDataFile(dataFolder, file, value);
  await writeOpenCanvas(dataFolder, canvas, created, { camera: { ...centre, zoom } });
  await write("pellory.json", {
    formatVersion: 2,
    createdAt: created,
    lastOpenedCanvasId: canvas,
    settings: { agentAccess: true },
  });
  const folder = `canvases/${canvas}/.pellory`;
  for (const card of userCards) await write(`${folder}/cards/${card.id}.json`, card);
  await write(`${folder}/groups/${userGroup.id}.json`, userGroup);
  await write(`${folder}/ink.json`, { labels: [label], arrows: [] });
}

interface Stored {
  id: string;
  title: string;
  rect: Rect;
  estimate: { kind: string };
}

interface StoredGroup {
  id: string;
  title: string;
  cardIds: string[];
}

async function readAll<T>(folder: string): Promise<T[]> {
  const names = await readdir(folder).catch(() => [] as string[]);
  return Promise.all(
    names.map(async (name) => JSON.parse(await readFile(path.join(folder, name), "utf8")) as T),
  );
}

describe.each(Object.entries(centres))("a plan added %s", (_, centre) => {
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile), centre),
  });
  let relay: RelayClient | undefined;
  let site: http.Server | undefined;
  let plan = "";
  beforeAll(async () => {
    site = http.createServer((_, res) =>
      res
        .writeHead(200, { "content-type": "text/html" })
        .end(
          `<html><head><title>The book</title></head><body><article><h1>The book</h1><p>${"A chapter of words. ".repeat(300)}</p></article></body></html>`,
        ),
    );
    await new Promise<void>((done) => site!.listen(0, "127.0.0.1", done));
    plan = planText(`http://127.0.0.1:${(site.address() as AddressInfo).port}/book/`);
  });
  afterAll(async () => {
    await relay?.end();
    await new Promise((done) => site?.close(done));
  });

  test("leaves the user's group as it was and is a group of its own under its name, clear of the label", async () => {
    relay = RelayClient.start(session.profile);
    await relay.request("initialize", {
      protocolVersion: "2025-06-18",
      clientInfo: { name: "Planner" },
    });
    const added = await relay.tool("add_plan", { plan });
    expect(added.isError).toBe(false);
    expect(added.text).toMatch(new RegExp(`as a group of ${planCardCount} cards\\.`));

    const folder = path.join(session.dataFolder, "canvases", canvas, ".pellory");
    const userIds = userGroup.cardIds;
    // Settled: the link is measured, the book's lookup over (there is no lookup service), and
    // the groups the plan's cards are in saved.
    const settled = await waitFor("the plan's cards measured and their group saved", async () => {
      const cards = await readAll<Stored>(path.join(folder, "cards"));
      const planCards = cards.filter((card) => !userIds.includes(card.id));
      if (planCards.length !== planCardCount) return undefined;
      if (planCards.some((card) => card.estimate.kind === "pending")) return undefined;
      const groups = await readAll<StoredGroup>(path.join(folder, "groups"));
      const grouped = new Set(groups.flatMap((group) => group.cardIds));
      return planCards.every((card) => grouped.has(card.id))
        ? { cards, planCards, groups }
        : undefined;
    });
    const { cards, planCards, groups } = settled;
    const planIds = new Set(planCards.map((card) => card.id));
    expect(
      groups
        .filter((group) => group.cardIds.some((id) => planIds.has(id)))
        .map((group) => ({ title: group.title, cardIds: [...group.cardIds].sort() })),
    ).toEqual([{ title: planTitle, cardIds: [...planIds].sort() }]);
    expect(groups.find((group) => group.id === userGroup.id)).toEqual(userGroup);
    for (const card of userCards)
      expect(cards.find((stored) => stored.id === card.id)?.rect).toEqual(card.rect);

    // The label's box as the canvas draws it: its text in the hand font at its size.
    const labelBox = await session.app.evalIn<Rect>(
      "main",
      `const sizePx = 100;
       const ctx = document.createElement("canvas").getContext("2d");
       ctx.font = "400 " + sizePx + "px " + getComputedStyle(document.documentElement)
         .getPropertyValue("--font-family-hand");
       await document.fonts.load(ctx.font);
       const metrics = ctx.measureText(${JSON.stringify(label.text)});
       const scale = ${label.sizeWorld} / sizePx;
       return {
         x: ${label.x},
         y: ${label.y},
         w: metrics.width * scale,
         h: (metrics.fontBoundingBoxAscent + metrics.fontBoundingBoxDescent) * scale,
       };`,
    );
    expect(labelBox.w).toBeGreaterThan(0);
    for (const card of planCards)
      expect(rectsOverlap(inflateRect(card.rect, cardMargin(card.rect)), labelBox)).toBe(false);
  });
});
