import { describe, expect, it, vi } from "vitest";
import type { Card } from "../model/card";
import { makeCard } from "../model/testCards";
import { cardMenuEntries } from "./menuEntries";
import type { MenuActions, MenuFacts } from "./menuEntries";
import { noOffers } from "./openers";

function recorder(): MenuActions & { calls: unknown[][] } {
  const calls: unknown[][] = [];
  const handler = {
    get(_: unknown, name: string) {
      if (name === "calls") return calls;
      return (...args: unknown[]) => calls.push([name, ...args]);
    },
  };
  return new Proxy({}, handler) as MenuActions & { calls: unknown[][] };
}

const facts = (more: Partial<MenuFacts> = {}): MenuFacts => ({
  targets: ["card1"],
  inFocus: false,
  inShell: false,
  speedChoices: [],
  offers: { reader: true, lookUp: true },
  ...more,
});

function labels(card: Card, more: Partial<MenuFacts> = {}): string[] {
  return cardMenuEntries(card, facts(more), recorder()).map((entry) =>
    entry.kind === "separator" ? "—" : entry.label,
  );
}

const link = (type: "article" | "video" | "film", pagePath?: string) =>
  makeCard({
    type: type === "article" ? "article" : type,
    source: { kind: "link", url: "https://example.com/a", type, domain: "example.com", pagePath },
    estimate: { kind: "derived", basis: { measure: "words", count: 2000 } },
  } as Partial<Card>);

const pdf = makeCard({
  type: "document",
  source: { kind: "file", type: "pdf", originalName: "a.pdf", assetPath: "Files/a.pdf" },
  estimate: { kind: "derived", basis: { measure: "pages", count: 10 } },
} as Partial<Card>);

const docx = makeCard({
  type: "document",
  source: { kind: "file", type: "document", originalName: "a.docx", assetPath: "Files/a.docx" },
} as Partial<Card>);

describe("card menu entries", () => {
  it("a task without text: no opener, look up, set hours", () => {
    expect(labels(makeCard())).toEqual([
      "Notes and attachments",
      "—",
      "Mark as done",
      "Add to Focus",
      "—",
      "Add units",
      "Add progress slider",
      "—",
      "Set hours…",
      "—",
      "Look up",
      "—",
      "Archive",
      "Delete",
    ]);
  });

  it("a three-card selection names the count on Focus, Archive and Delete only", () => {
    const shown = labels(makeCard(), { targets: ["a", "card1", "b"] });
    expect(shown).toContain("Add to Focus (3 cards)");
    expect(shown).toContain("Archive (3 cards)");
    expect(shown).toContain("Delete (3 cards)");
    expect(shown).toContain("Mark as done");
  });

  it.each<[string, Card, Partial<MenuFacts>, string[], string[]]>([
    ["captured article", link("article", "Pages/a.md"), {}, ["Open", "Open in browser"], []],
    ["video link", link("video"), {}, ["Open"], ["Open in browser"]],
    ["film page", link("film"), {}, [], ["Open", "Open in browser"]],
    ["pdf", pdf, {}, ["Open"], ["Show in folder", "Look up", "Set hours…"]],
    ["other file outside the shell", docx, {}, [], ["Open", "Show in folder"]],
    ["other file in the shell", docx, { inShell: true }, ["Open", "Show in folder"], []],
    ["popped out card", makeCard(), { isOut: true }, ["Put back"], ["Pop out"]],
    ["card in the shell", makeCard(), { isOut: false }, ["Pop out"], ["Put back"]],
    ["card in Focus", makeCard(), { inFocus: true }, ["Remove from Focus"], ["Add to Focus"]],
    ["card without pop-outs", makeCard(), {}, [], ["Pop out", "Put back"]],
  ])("%s", (_, card, more, shown, hidden) => {
    const all = labels(card, more);
    for (const label of shown) expect(all).toContain(label);
    for (const label of hidden) expect(all).not.toContain(label);
  });

  it.each<[string, Card, Partial<MenuFacts>, string[], string[]]>([
    [
      "a task, page without reader or lookup",
      makeCard(),
      { offers: noOffers },
      ["Mark as done", "Set hours…"],
      ["Notes and attachments", "Look up"],
    ],
    [
      "pdf in the shell, page without reader",
      pdf,
      { inShell: true, offers: noOffers },
      ["Show in folder"],
      ["Open"],
    ],
    [
      "captured article, page without reader",
      link("article", "Pages/a.md"),
      { offers: noOffers },
      ["Open in browser"],
      ["Open"],
    ],
    ["video link, page without reader", link("video"), { offers: noOffers }, ["Open"], []],
    [
      "other file in the shell without reader",
      docx,
      { inShell: true, offers: noOffers },
      ["Open", "Show in folder"],
      [],
    ],
  ])("%s", (_, card, more, shown, hidden) => {
    const all = labels(card, more);
    for (const label of shown) expect(all).toContain(label);
    for (const label of hidden) expect(all).not.toContain(label);
    expect(all[0]).not.toBe("—");
  });

  it("a card with units edits them and offers no slider", () => {
    const card = makeCard({
      units: [{ id: "u", title: "One", hours: 1, done: false }],
    } as Partial<Card>);
    const all = labels(card);
    expect(all).toContain("Edit units");
    expect(all.filter((label) => label.includes("slider"))).toEqual([]);
  });

  it("a done card offers Reopen; a manual note offers Size to content", () => {
    const note = makeCard({
      progress: 1,
      type: "document",
      source: { kind: "markdown", path: "Notes/a.md" },
    });
    const all = labels(note);
    expect(all).toContain("Reopen");
    expect(all).toContain("Size to content");
    expect(all[0]).toBe("Open");
  });

  it("does not offer a browser entry for an address that is not a web address", () => {
    const card = link("article", "Pages/a.md");
    (card.source as { url: string }).url = "file:///etc/passwd";
    expect(labels(card)).not.toContain("Open in browser");
  });

  it("runs each action with the card or the targets", () => {
    const act = recorder();
    const entries = cardMenuEntries(makeCard(), facts({ targets: ["a", "card1"] }), act);
    for (const entry of entries) if (entry.kind === "item") entry.run?.();
    expect(act.calls).toContainEqual(["setDone", "card1", true]);
    expect(act.calls).toContainEqual(["setNow", ["a", "card1"], true]);
    expect(act.calls).toContainEqual(["archiveCards", ["a", "card1"]]);
    expect(act.calls).toContainEqual(["deleteCards", ["a", "card1"], "card1"]);
    expect(act.calls).toContainEqual(["setHours", "card1"]);
  });

  it("offers reading speeds as a submenu with their hours", () => {
    const run = vi.fn();
    const entries = cardMenuEntries(
      pdf,
      facts({
        speedChoices: [
          { speed: undefined, label: "Default", hours: 0.4166, current: true },
          { speed: "skim" as never, label: "Skim", hours: 0.2, current: false },
        ],
      }),
      { ...recorder(), setReadingSpeed: run },
    );
    const speed = entries.find((entry) => entry.kind === "item" && entry.label === "Reading speed");
    const choices = speed?.kind === "item" ? speed.choices : undefined;
    expect(choices?.map(({ label, detail, checked }) => [label, detail, checked])).toEqual([
      ["Default", "25m", true],
      ["Skim", "10m", false],
    ]);
    choices?.[1].run();
    expect(run).toHaveBeenCalledWith("card1", "skim");
  });
});
