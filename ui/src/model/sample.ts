// A generated canvas for trying the canvas at scale: the same count always gives the same
// cards in the same titled groups.
import type { Basis, Card, CardKind, CardSource, CardUnit, Estimate, Group } from "./card";
import { kindFromSource } from "./card";
import { minCardHours } from "./constants";
import { defaultRates, hoursForBasis } from "./rates";
import { createScene, type Scene } from "./scene";
import { aspectForKind, sizeForHours } from "./sizes";

export const sampleSeed = 7;

/** Gap between cards and between rows, in canvas units. */
const cardGap = 0.3;
/** Distance between the origins of neighbouring groups, in canvas units. */
const groupSpacing = 24;
/** Largest random shift of a group's origin from its grid point, in canvas units. */
const groupJitter = 2;
/** A group's row width as a multiple of the square root of its area with gaps. */
const rowWidthFactor = 1.2;
/** Cards per group. */
const groupSizeRange = [3, 14] as const;
/** Words per page of a sample book. */
const wordsPerBookPage = 275;
/** Largest share of a course's lessons that starts done. */
const maxDoneShare = 0.8;
/** Lessons per module of a sample course. */
const lessonsPerModule = 6;
const firstCreatedAt = Date.parse("2026-10-01T09:00:00Z");
const minuteMs = 60_000;

// Which cards come out depends only on the lengths of these lists.
const topics = [
  "Distributed systems",
  "Typography",
  "Spanish B1",
  "Music theory",
  "History of Rome",
  "Woodworking",
  "Linear algebra",
  "Photography",
  "Gardening",
  "Compilers",
  "Baking bread",
  "Astronomy",
  "Negotiation",
  "Watercolour",
  "Databases",
  "Philosophy of mind",
  "Running",
  "Japanese cooking",
  "Statistics",
  "Urban design",
];
const books = [
  "Crafting Interpreters",
  "SPQR",
  "Deep Learning",
  "The Elements of Typographic Style",
  "Designing Data-Intensive Applications",
  "The Making of the Atomic Bomb",
  "Gödel, Escher, Bach",
  "The Wood Book",
  "Thinking in Systems",
  "A Pattern Language",
  "The Art of Fermentation",
  "Cosmos",
  "Getting to Yes",
  "How to Solve It",
  "The Practice of Programming",
];
const articles = [
  "Understanding B-trees",
  "Notes on kerning",
  "The case for small teams",
  "How consensus really works",
  "A field guide to sourdough",
  "Reading the night sky",
  "Why indexes get slow",
  "Colour mixing basics",
  "Learning in public",
  "The hidden cost of meetings",
];
const videos = [
  "Transformers from scratch",
  "Dovetail joints by hand",
  "Cold-brew coffee method",
  "Chord progressions explained",
  "Sharpening a chisel",
  "Rome in twenty minutes",
  "Street photography walk",
  "Pruning fruit trees",
];
const courses = [
  "Guitar for beginners",
  "Intro to databases",
  "Conversational Spanish",
  "Drawing fundamentals",
  "Data analysis with Python",
  "Home carpentry",
  "Public speaking",
  "Calculus refresher",
];
const podcasts = ["Episode 12: Slow reading", "Episode 40: Build logs", "Episode 7: Field notes"];
const films = ["Stalker", "Playtime", "Tokyo Story", "The Third Man", "Ran"];

const articleHost = "articles.example.com";
const podcastHost = "podcasts.example.com";
const documentName = "Lecture notes.pdf";

/** The published Mulberry32 generator: each draw a number in [0, 1). */
export function mulberry32(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), state | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

class Draws {
  constructor(readonly draw: () => number) {}

  uniform(a: number, b: number): number {
    return a + this.draw() * (b - a);
  }

  rounded(a: number, b: number): number {
    return Math.round(this.uniform(a, b));
  }

  pick<T>(list: readonly T[]): T {
    if (list.length === 0) throw new Error("pick from an empty list");
    return list[Math.floor(this.draw() * list.length)];
  }
}

/** Points of a square spiral running outwards from the origin. */
export function* squareSpiral(): Generator<{ x: number; y: number }> {
  const directions = [
    [1, 0],
    [0, 1],
    [-1, 0],
    [0, -1],
  ];
  let x = 0;
  let y = 0;
  yield { x, y };
  for (let turn = 0; ; turn++) {
    const [dx, dy] = directions[turn % 4];
    const leg = Math.floor(turn / 2) + 1;
    for (let step = 0; step < leg; step++) {
      x += dx;
      y += dy;
      yield { x, y };
    }
  }
}

export function sampleSlug(title: string): string {
  return title
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-/, "")
    .replace(/-$/, "");
}

interface Description {
  title: string;
  type?: CardKind;
  source: CardSource;
  basis?: Basis;
  /** Courses only: lessons and hours. */
  course?: { units: number; hours: number };
}

function linkSource(url: string, type: "article" | "video" | "podcast", domain: string) {
  return { kind: "link" as const, url, type, domain };
}

function describeCard(d: Draws): Description {
  const r = d.draw();
  if (r < 0.2) {
    const title = d.pick(books);
    const pages = d.rounded(180, 620);
    const basis: Basis = { measure: "words", count: pages * wordsPerBookPage };
    return { title, source: { kind: "book", pages }, basis };
  }
  if (r < 0.55) {
    const title = d.pick(articles);
    const url = `https://${articleHost}/${sampleSlug(title)}`;
    const basis: Basis = { measure: "words", count: d.rounded(900, 6000) };
    return { title, source: linkSource(url, "article", articleHost), basis };
  }
  if (r < 0.75) {
    const title = d.pick(videos);
    const url = `https://www.youtube.com/watch?v=${sampleSlug(title).slice(0, 11)}`;
    const basis: Basis = { measure: "duration", seconds: Math.round(d.uniform(18, 150) * 60) };
    return { title, source: linkSource(url, "video", "youtube.com"), basis };
  }
  if (r < 0.82) {
    const title = d.pick(podcasts);
    const url = `https://${podcastHost}/${sampleSlug(title)}`;
    const basis: Basis = { measure: "duration", seconds: Math.round(d.uniform(60, 180) * 60) };
    return { title, source: linkSource(url, "podcast", podcastHost), basis };
  }
  if (r < 0.86) {
    const source: CardSource = {
      kind: "file",
      type: "pdf",
      originalName: documentName,
      assetPath: "",
    };
    return { title: documentName, source, basis: { measure: "pages", count: d.rounded(20, 90) } };
  }
  if (r < 0.9) {
    const title = d.pick(films);
    const url = `https://trakt.tv/movies/${sampleSlug(title)}`;
    const basis: Basis = { measure: "duration", seconds: Math.round(d.uniform(88, 170) * 60) };
    return { title, type: "film", source: linkSource(url, "video", "trakt.tv"), basis };
  }
  const units = d.rounded(6, 30);
  const title = d.pick(courses);
  const hours = units * d.uniform(0.4, 1.2);
  return { title, type: "course", source: { kind: "manual" }, course: { units, hours } };
}

function hoursOf(description: Description): number {
  if (description.course) return description.course.hours;
  // Never below the smallest card, so that the card's area stays equal to its hours.
  return Math.max(minCardHours, hoursForBasis(description.basis!, defaultRates));
}

function courseUnits(d: Draws, cardId: string, count: number, hours: number): CardUnit[] {
  const done = Math.floor(count * d.draw() * maxDoneShare);
  return Array.from({ length: count }, (_, i) => ({
    id: `${cardId}-u${i + 1}`,
    title: `Lesson ${i + 1}`,
    hours: hours / count,
    done: i < done,
    section: `Module ${Math.floor(i / lessonsPerModule) + 1}`,
  }));
}

function makeCard(
  d: Draws,
  description: Description,
  index: number,
  at: { x: number; y: number },
): Card {
  const id = `sample-${index}`;
  const type = description.type ?? kindFromSource(description.source);
  const hours = hoursOf(description);
  const size = sizeForHours(hours, aspectForKind(type));
  const created = new Date(firstCreatedAt + index * minuteMs).toISOString();
  const source: CardSource =
    description.source.kind === "file"
      ? { ...description.source, assetPath: `assets/${id}.pdf` }
      : description.source;
  const estimate: Estimate = description.basis
    ? { kind: "derived", basis: description.basis }
    : { kind: "manual" };
  const card: Card = {
    id,
    title: description.title,
    type,
    rect: { x: at.x, y: at.y, w: size.w, h: size.h },
    hours,
    progress: 0,
    source,
    estimate,
    createdAt: created,
    updatedAt: created,
  };
  if (description.course) {
    const units = courseUnits(d, id, description.course.units, hours);
    card.units = units;
    card.progress = units.filter((u) => u.done).length / units.length;
  } else {
    card.progress = d.draw() < 0.5 ? 0 : d.uniform(0.05, 1);
  }
  return card;
}

function rowWidth(descriptions: readonly Description[]): number {
  let area = 0;
  for (const description of descriptions) {
    const type = description.type ?? kindFromSource(description.source);
    const size = sizeForHours(hoursOf(description), aspectForKind(type));
    area += (size.w + cardGap) * (size.h + cardGap);
  }
  return rowWidthFactor * Math.sqrt(area);
}

/** Lays the group's cards out in rows from its origin, numbering them from `firstIndex`. */
function layOutGroup(
  d: Draws,
  descriptions: readonly Description[],
  origin: { x: number; y: number },
  firstIndex: number,
): Card[] {
  const width = rowWidth(descriptions);
  const cards: Card[] = [];
  let x = origin.x;
  let y = origin.y;
  let rowHeight = 0;
  descriptions.forEach((description, i) => {
    const type = description.type ?? kindFromSource(description.source);
    const size = sizeForHours(hoursOf(description), aspectForKind(type));
    if (x > origin.x && x - origin.x + size.w > width) {
      x = origin.x;
      y += rowHeight + cardGap;
      rowHeight = 0;
    }
    cards.push(makeCard(d, description, firstIndex + i, { x, y }));
    rowHeight = Math.max(rowHeight, size.h);
    x += size.w + cardGap;
  });
  return cards;
}

function groupTitle(index: number): string {
  const topic = topics[index % topics.length];
  return index < topics.length ? topic : `${topic} ${Math.floor(index / topics.length) + 1}`;
}

/** A scene of `count` generated cards in titled groups, with an empty Focus list and ink. */
export function sampleScene(count: number, seed = sampleSeed): Scene {
  const wanted = Number.isFinite(count) ? Math.max(0, Math.floor(count)) : 0;
  const d = new Draws(mulberry32(seed));
  const spiral = squareSpiral();
  const cards: Card[] = [];
  const groups: Group[] = [];
  while (cards.length < wanted) {
    const point = spiral.next().value!;
    const size = Math.min(wanted - cards.length, d.rounded(...groupSizeRange));
    const descriptions = Array.from({ length: size }, () => describeCard(d));
    const group: Group = {
      id: `sample-g${groups.length}`,
      title: groupTitle(groups.length),
      cardIds: [],
    };
    const origin = {
      x: point.x * groupSpacing + d.uniform(-groupJitter, groupJitter),
      y: point.y * groupSpacing + d.uniform(-groupJitter, groupJitter),
    };
    for (const card of layOutGroup(d, descriptions, origin, cards.length)) {
      group.cardIds.push(card.id);
      cards.push(card);
    }
    groups.push(group);
  }
  return createScene(cards, groups);
}
