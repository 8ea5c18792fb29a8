// The data folder the screenshots show, written in the format the application reads: one
// canvas with a card of every kind, two groups, a Focus list and a few weeks of progress
// dated back from the run's clock. Cards made by the application itself (the captured article,
// the dropped PDF and EPUB) are laid out with the others once the application has made them.
import { mkdir, readdir, readFile, rename, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import type { Card, CardKind, CardSource, Estimate } from "../../ui/src/model/card";
import { minCardHours } from "../../ui/src/model/constants";
import { defaultRates, hoursForBasis } from "../../ui/src/model/rates";
import { rectsOverlap } from "../../ui/src/model/rect";
import { aspectForKind, sizeForHours } from "../../ui/src/model/sizes";
import { article, epub, paragraph, pdf, picture } from "./material";

export const canvasId = "Autumn plan";
/** A fixed time for what the pictures never show, so that the files are the same each run. */
const foundedAt = "2026-01-05T10:00:00.000Z";
const dayMs = 86_400_000;

type Write = (file: string, value: unknown) => Promise<void>;

function writer(dataFolder: string): Write {
  return async (file, value) => {
    const full = path.join(dataFolder, file);
    await mkdir(path.dirname(full), { recursive: true });
    await writeFile(
      full,
      typeof value === "string" || value instanceof Uint8Array
        ? value
        : JSON.stringify(value, null, 2) + "\n",
    );
  };
}

interface Seeded {
  id: string;
  title: string;
  type: CardKind;
  source: CardSource;
  estimate: Estimate;
  /** Hours of a card measured by hand; the others take theirs from their estimate. */
  hours?: number;
  cover?: [string, string];
  extra?: Partial<Card>;
}

const looked = (url: string, type: "video" | "playlist" | "podcast" | "film" | "series") => ({
  kind: "link" as const,
  url,
  type,
  domain: new URL(url).hostname.replace(/^www\./, ""),
});

const watched = (seconds: number): Estimate => ({
  kind: "derived",
  basis: { measure: "duration", seconds },
});

/** A tone's waveform bars: a slow swell, the same on every run. */
const waveform = Array.from({ length: 480 }, (_, i) =>
  Math.round(30 + 25 * Math.sin(i / 9) + 15 * Math.sin(i / 2.3)),
);

const courseUnits = Array.from({ length: 8 }, (_, i) => ({
  id: `course-u${i + 1}`,
  title: [
    "Paper and brushes",
    "Flat washes",
    "Graded washes",
    "Wet into wet",
    "Colour mixing",
    "Skies",
    "Trees",
    "A finished scene",
  ][i],
  hours: 0.5,
  done: i < 3,
  section: i < 4 ? "Foundations" : "Landscapes",
}));

/** The cards written before the application starts, with ids of their own. */
const seededCards: Seeded[] = [
  {
    id: "book",
    title: "The Long Walk Home",
    type: "book",
    source: { kind: "book", author: "Ada Fenwick", pages: 60 },
    estimate: { kind: "derived", basis: { measure: "pages", count: 60 } },
    cover: ["#7a3b2e", "#d98f5c"],
  },
  {
    id: "film",
    title: "The Lighthouse Keeper",
    type: "film",
    source: {
      ...looked("https://trakt.example.org/movies/the-lighthouse-keeper", "film"),
      year: 1979,
      details: { kind: "film", directors: ["Lena Sorrell"], genres: ["Drama"] },
    },
    estimate: watched(7_860),
    cover: ["#1d3b57", "#6fa3c7"],
  },
  {
    id: "series",
    title: "Northern Lines",
    type: "series",
    source: {
      ...looked("https://trakt.example.org/shows/northern-lines", "series"),
      year: 2024,
      details: { kind: "series", network: "Channel North", status: "returning" },
    },
    estimate: watched(4 * 2_880),
    cover: ["#234d3a", "#8cc7a2"],
  },
  {
    id: "video",
    title: "Sharpening a chisel",
    type: "video",
    source: {
      ...looked("https://www.youtube.com/watch?v=chisel00042", "video"),
      author: "Shop Notes",
    },
    estimate: watched(1_740),
    cover: ["#5a4a2f", "#c9b27a"],
  },
  {
    id: "playlist",
    title: "Watercolour skies",
    type: "playlist",
    source: looked("https://www.youtube.com/playlist?list=PLskies0042", "playlist"),
    estimate: watched(5_400),
    cover: ["#2f4f8a", "#f0b6a0"],
  },
  {
    id: "podcast",
    title: "Episode 12: Slow reading",
    type: "podcast",
    source: looked("https://podcasts.example.org/slow-reading", "podcast"),
    estimate: watched(3_300),
    cover: ["#4b2a5c", "#b98ad0"],
  },
  {
    id: "audio",
    title: "Interview with a gardener",
    type: "audio",
    source: {
      kind: "file",
      type: "audio",
      originalName: "gardener.wav",
      assetPath: "Files/gardener.wav",
    },
    estimate: { kind: "manual" },
    hours: 0.75,
    extra: { waveform },
  },
  {
    id: "course",
    title: "Watercolour for beginners",
    type: "course",
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    hours: 4,
    extra: { units: courseUnits, progress: 3 / 8 },
  },
  {
    id: "task",
    title: "Clear the garden shed",
    type: "task",
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    hours: 1.5,
  },
  {
    id: "note",
    title: "Reading ideas",
    type: "document",
    source: { kind: "markdown", path: "Reading ideas.md" },
    estimate: { kind: "manual" },
    hours: 0.5,
  },
];

const noteText = `# Reading ideas

- [x] Finish the walking book before the clocks change
- [ ] One essay a week on the train
- [ ] Ask the library for the garden diaries

${paragraph(6, 2)}
`;

/** A mono 8-bit WAV of a quiet tone, for the recording card's file. */
function toneWav(seconds: number): Uint8Array {
  const rate = 8000;
  const samples = seconds * rate;
  const wav = Buffer.alloc(44 + samples);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + samples, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate, 28);
  wav.writeUInt16LE(1, 32);
  wav.writeUInt16LE(8, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(samples, 40);
  for (let i = 0; i < samples; i++)
    wav[44 + i] = 128 + Math.round(20 * Math.sin((2 * Math.PI * 330 * i) / rate));
  return new Uint8Array(wav);
}

function hoursOf(seeded: Seeded): number {
  if (seeded.hours !== undefined) return seeded.hours;
  if (seeded.estimate.kind !== "derived") throw new Error(`${seeded.title} has no hours`);
  return Math.max(minCardHours, hoursForBasis(seeded.estimate.basis, defaultRates));
}

/** Writes the manifest and the canvas, empty, for the application to make its cards on. */
export async function seedDataFolder(dataFolder: string): Promise<void> {
  const write = writer(dataFolder);
  await write("pellory.json", {
    formatVersion: 2,
    createdAt: foundedAt,
    lastOpenedCanvasId: canvasId,
    settings: {},
  });
  await write(`canvases/${canvasId}/.pellory/canvas.json`, {
    id: canvasId,
    title: canvasId,
    createdAt: foundedAt,
  });
}

/** Writes the other cards, with their covers and files. Run while the application is not. */
export async function seedCards(dataFolder: string): Promise<void> {
  const write = writer(dataFolder);
  await write(`canvases/${canvasId}/Files/gardener.wav`, toneWav(30));
  await write(`canvases/${canvasId}/Reading ideas.md`, noteText);
  for (const [index, seeded] of seededCards.entries()) {
    const hours = hoursOf(seeded);
    const card: Card = {
      id: seeded.id,
      title: seeded.title,
      type: seeded.type,
      rect: { x: 40 + index * 4, y: 40, ...sizeForHours(hours, aspectForKind(seeded.type)) },
      hours,
      progress: 0,
      source: seeded.source,
      estimate: seeded.estimate,
      createdAt: foundedAt,
      updatedAt: foundedAt,
      ...seeded.extra,
    };
    if (seeded.cover) {
      card.cover = `.pellory/covers/${seeded.id}.png`;
      await write(
        `canvases/${canvasId}/${card.cover}`,
        await picture(300, 450, seeded.cover, seeded.title),
      );
    }
    await write(`canvases/${canvasId}/.pellory/cards/${seeded.id}.json`, card);
  }
}

/** Gap between cards in a row and between rows, in canvas units. */
const gap = 0.35;

interface Region {
  group?: { id: string; title: string };
  origin: { x: number; y: number };
  /** Rows wrap once they would pass this width, in canvas units. */
  width: number;
  titles: string[];
}

/** Where every card goes: two groups side by side and a row of loose cards below them. */
const regions: Region[] = [
  {
    group: { id: "g-reading", title: "Reading this autumn" },
    origin: { x: 0, y: 0 },
    width: 6.5,
    titles: ["The Long Walk Home", epub.title, pdf.title, article.title, "Reading ideas"],
  },
  {
    group: { id: "g-watching", title: "Evenings" },
    origin: { x: 7.5, y: 0 },
    width: 6,
    titles: ["The Lighthouse Keeper", "Northern Lines", "Sharpening a chisel", "Watercolour skies"],
  },
  {
    group: { id: "g-home", title: "At home" },
    origin: { x: 0, y: 5 },
    width: 14,
    titles: [
      "Watercolour for beginners",
      "Clear the garden shed",
      "Episode 12: Slow reading",
      "Interview with a gardener",
    ],
  },
];

/** Every card on the canvas: the seeded ones and the three the application makes. */
export const cardCount = regions.reduce((count, region) => count + region.titles.length, 0);

/** The Focus list, top first. */
const focusTitles = [
  epub.title,
  article.title,
  "Watercolour for beginners",
  "Northern Lines",
  pdf.title,
];

/**
 * Progress steps, as (days before the run, fraction done) per card title: a few weeks of
 * reading and watching, ending within the current week. The card keeps its last fraction.
 */
const progressSteps: Record<string, [number, number][]> = {
  "The Long Walk Home": [
    [34, 0.1],
    [31, 0.25],
    [27, 0.4],
    [24, 0.55],
    [20, 0.7],
    [13, 0.85],
    [9, 1],
  ],
  [epub.title]: [
    [16, 0.2],
    [12, 0.35],
    [6, 0.5],
    [0, 0.6],
  ],
  [pdf.title]: [
    [10, 0.3],
    [0, 0.5],
  ],
  "The Lighthouse Keeper": [[22, 1]],
  "Northern Lines": [
    [29, 0.17],
    [21, 0.33],
    [15, 0.5],
    [8, 0.67],
    [1, 0.83],
  ],
  "Sharpening a chisel": [[18, 1]],
  "Watercolour for beginners": [
    [26, 0.125],
    [19, 0.25],
    [0, 0.375],
  ],
  "Clear the garden shed": [[5, 0.4]],
};

interface StoredCard extends Card {
  [key: string]: unknown;
}

async function readCards(folder: string): Promise<Map<string, { file: string; card: StoredCard }>> {
  const cards = new Map<string, { file: string; card: StoredCard }>();
  for (const name of await readdir(folder)) {
    const file = path.join(folder, name);
    const card = JSON.parse(await readFile(file, "utf8")) as StoredCard;
    cards.set(card.title, { file, card });
  }
  return cards;
}

/** Ids for the cards the application makes, which it names at random. */
const madeCardIds: Record<string, string> = {
  [article.title]: "article",
  [pdf.title]: "pdf",
  [epub.title]: "epub",
};

/**
 * Gives the cards the application made fixed ids: the Progress view dyes each card's pieces
 * by its id, so random ids would colour the pictures differently on every run. The card's
 * file and its kept text move with it; its cover is named by a path the card holds.
 */
async function fixIdsOfMadeCards(canvas: string): Promise<void> {
  const folder = path.join(canvas, ".pellory", "cards");
  for (const { file, card } of (await readCards(folder)).values()) {
    const id = madeCardIds[card.title];
    if (id === undefined || card.id === id) continue;
    const text = path.join(canvas, ".pellory", "text");
    await rename(path.join(text, `${card.id}.txt`), path.join(text, `${id}.txt`)).catch(
      () => undefined,
    );
    await writeFile(
      path.join(folder, `${id}.json`),
      JSON.stringify({ ...card, id }, null, 2) + "\n",
    );
    await rm(file);
  }
}

/**
 * Refuses a layout whose cards lie on each other: a card made larger by the application (a
 * longer article, a book measured anew) must not hide its neighbour in the pictures.
 */
function assertApart(cards: readonly Card[]): void {
  for (const [i, a] of cards.entries()) {
    for (const b of cards.slice(i + 1)) {
      if (rectsOverlap(a.rect, b.rect))
        throw new Error(`"${a.title}" and "${b.title}" overlap; widen their region`);
    }
  }
}

/** The time `days` before `now` in the evening, or an hour before `now` for today. */
function daysBefore(now: Date, days: number): Date {
  if (days === 0) return new Date(now.getTime() - 3_600_000);
  const at = new Date(now.getTime() - days * dayMs);
  at.setHours(20, 15, 0, 0);
  return at;
}

/**
 * Lays every card out in its region, writes the groups, the Focus list and the progress log,
 * and dates the cards back before their first progress. Run while the application is not.
 */
export async function arrange(dataFolder: string, now: Date): Promise<void> {
  const write = writer(dataFolder);
  const canvas = path.join(dataFolder, "canvases", canvasId);
  await fixIdsOfMadeCards(canvas);
  const cards = await readCards(path.join(canvas, ".pellory", "cards"));
  const cardOf = (title: string) => {
    const found = cards.get(title);
    if (!found) throw new Error(`no card titled "${title}" in the data folder`);
    return found.card;
  };
  const createdAt = new Date(now.getTime() - 40 * dayMs).toISOString();
  for (const region of regions) {
    let x = region.origin.x;
    let y = region.origin.y;
    let rowHeight = 0;
    for (const title of region.titles) {
      const card = cardOf(title);
      if (x > region.origin.x && x - region.origin.x + card.rect.w > region.width) {
        x = region.origin.x;
        y += rowHeight + gap;
        rowHeight = 0;
      }
      card.rect = { ...card.rect, x, y };
      x += card.rect.w + gap;
      rowHeight = Math.max(rowHeight, card.rect.h);
    }
    if (region.group) {
      await write(`canvases/${canvasId}/.pellory/groups/${region.group.id}.json`, {
        ...region.group,
        cardIds: region.titles.map((title) => cardOf(title).id),
      });
    }
  }
  assertApart([...cards.values()].map(({ card }) => card));
  const log = new Map<string, string[]>();
  for (const [title, steps] of Object.entries(progressSteps)) {
    const card = cardOf(title);
    for (const [days, fill] of steps) {
      const at = daysBefore(now, days).toISOString();
      const line = {
        at,
        cardId: card.id,
        fill,
        doneHours: fill * card.hours,
        title,
        type: card.type,
      };
      const month = `${at.slice(0, 7)}.jsonl`;
      log.set(month, [...(log.get(month) ?? []), JSON.stringify(line)]);
    }
    card.progress = steps[steps.length - 1][1];
    // Parts read so far are ticked, so that the parts and the progress tell the same story.
    const units = card.units ?? [];
    units.forEach((unit, i) => (unit.done = i < Math.floor(card.progress * units.length)));
  }
  for (const [month, lines] of log) {
    lines.sort((a, b) => (JSON.parse(a).at < JSON.parse(b).at ? -1 : 1));
    await write(`canvases/${canvasId}/.pellory/log/${month}`, lines.join("\n") + "\n");
  }
  for (const { file, card } of cards.values()) {
    card.createdAt = createdAt;
    card.updatedAt = createdAt;
    await writeFile(file, JSON.stringify(card, null, 2) + "\n");
  }
  await forgetView(dataFolder);
  const manifestFile = path.join(dataFolder, "pellory.json");
  const manifest = JSON.parse(await readFile(manifestFile, "utf8"));
  const focusIds = focusTitles.map((title) => cardOf(title).id);
  await write(`canvases/${canvasId}/.pellory/now.json`, { cardIds: focusIds });
  manifest.focusOrder = focusIds.map((cardId) => ({ canvasId, cardId }));
  manifest.lastOpenedCanvasId = canvasId;
  await writeFile(manifestFile, JSON.stringify(manifest, null, 2) + "\n");
}

/**
 * Forgets the view the last run left, so that the canvas opens showing all of it. Run while
 * the application is not.
 */
export async function forgetView(dataFolder: string): Promise<void> {
  await writer(dataFolder)(`canvases/${canvasId}/.pellory/canvas.json`, {
    id: canvasId,
    title: canvasId,
    createdAt: foundedAt,
  });
}

/** Sets the theme the next start opens in. Run while the application is not. */
export async function setTheme(dataFolder: string, mode: "light" | "dark"): Promise<void> {
  const manifestFile = path.join(dataFolder, "pellory.json");
  const manifest = JSON.parse(await readFile(manifestFile, "utf8"));
  manifest.settings = { ...manifest.settings, theme: { mode, light: "paper", dark: "night" } };
  await writeFile(manifestFile, JSON.stringify(manifest, null, 2) + "\n");
}
