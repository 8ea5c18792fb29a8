// Focus and Progress on the main page outside the shell, on the browser store: the Focus
// page's texts and its ask when full, and the Progress view's shelf and pages over a seeded
// log, with a fixed clock and time zone.
// Run `npm run build` first: the page is served from dist/.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { useBuiltPage } from "./harness";
import { putFiles } from "./stored-files";

const session = useBuiltPage();

/** Friday 20 March 2026, mid-afternoon in Berlin. */
const now = Date.parse("2026-03-20T14:00:00.000Z");
const canvasFolder = "canvases/My canvas/.pellory";

async function freshPage(): Promise<Page> {
  const page = await session.freshPage({
    viewport: { width: 1280, height: 800 },
    timezoneId: "Europe/Berlin",
  });
  await page.clock.install({ time: now });
  await page.clock.resume();
  return page;
}

function card(id: string, title: string, fields: Record<string, unknown> = {}) {
  return JSON.stringify({
    id,
    title,
    type: "book",
    rect: { x: Number(id.slice(1)) * 3, y: 0, w: 2, h: 2 },
    hours: 4,
    progress: 0,
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    createdAt: "2026-01-05T10:00:00.000Z",
    updatedAt: "2026-01-05T10:00:00.000Z",
    ...fields,
  });
}

const line = (at: string, cardId: string, fill: number, title: string) =>
  JSON.stringify({ at, cardId, fill, doneHours: fill * 4, title, type: "book" });

/** One canvas with three books; two weeks of March logged and one finished this week. */
async function seededPage(nowIds: string[] = []): Promise<Page> {
  const page = await freshPage();
  await session.openMain(page);
  await putFiles(page, {
    [`${canvasFolder}/cards/c1.json`]: card("c1", "Middlemarch", { progress: 1 }),
    [`${canvasFolder}/cards/c2.json`]: card("c2", "Dune", { progress: 0.5 }),
    [`${canvasFolder}/cards/c3.json`]: card("c3", "Emma"),
    [`${canvasFolder}/now.json`]: JSON.stringify({ cardIds: nowIds }),
    [`${canvasFolder}/log/2026-03.jsonl`]:
      [
        line("2026-03-03T09:00:00.000Z", "c2", 0.25, "Dune"),
        line("2026-03-10T09:00:00.000Z", "c1", 0.5, "Middlemarch"),
        line("2026-03-17T09:00:00.000Z", "c1", 1, "Middlemarch"),
        line("2026-03-18T09:00:00.000Z", "c2", 0.5, "Dune"),
      ].join("\n") + "\n",
  });
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === "1");
  return page;
}

describe("Focus page", () => {
  it("lists the cards in Focus with their time left and the spaces still free", async () => {
    const page = await seededPage(["c2", "c3"]);
    await expect
      .poll(() => page.locator(".now-key").getAttribute("aria-label"))
      .toBe("Focus (2 of 5 cards)");
    await page.click(".now-key");
    await expect.poll(() => page.locator(".now-sub").textContent()).toBe("2 of 5 cards");
    expect(await page.locator(".now-row-title").allTextContents()).toEqual(["Dune", "Emma"]);
    expect(await page.locator(".now-left").allTextContents()).toEqual(["2h left", "4h left"]);
    expect(await page.locator(".now-vacant-text").textContent()).toBe("3 spaces left");
    expect(await page.locator(".now-total-hours").textContent()).toBe("6h");
    expect(await page.locator(".now-foot-line").allTextContents()).toEqual([
      "Estimated finish in about 2 weeks",
      "Canvas · 6h left · Estimated finish in about 2 weeks",
      "Your pace: about 2.5h a week",
    ]);
    // Alt+↓ moves the first row down and keeps it focused.
    await page.locator(".now-row").first().focus();
    await page.keyboard.press("Alt+ArrowDown");
    await expect
      .poll(() => page.locator(".now-row-title").allTextContents())
      .toEqual(["Emma", "Dune"]);
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.textContent))
      .toContain("Dune");
  });

  it("reads 0h left for a done card, and a dropped row glides into its place", async () => {
    const page = await seededPage(["c1", "c2", "c3"]);
    await page.click(".now-key");
    await expect
      .poll(() => page.locator(".now-left").allTextContents())
      .toEqual(["0h left", "2h left", "4h left"]);
    // Every glide the page starts is noted with its first frame.
    await page.evaluate(() => {
      const glides: { id: string | undefined; from: unknown }[] = [];
      (window as unknown as { glides: typeof glides }).glides = glides;
      const animate = Element.prototype.animate;
      Element.prototype.animate = function (this: HTMLElement, frames, options) {
        const first = Array.isArray(frames) ? frames[0] : undefined;
        glides.push({ id: this.dataset.id, from: first?.transform });
        return animate.call(this, frames, options);
      };
    });
    // Middlemarch is dragged down 110 px: two rows (128 px) is the nearest place.
    const first = await page.locator(".now-row").first().boundingBox();
    if (first === null) throw new Error("no first row");
    const x = first.x + first.width / 2;
    const y = first.y + first.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let step = 1; step <= 11; step++) await page.mouse.move(x, y + step * 10);
    await page.mouse.up();
    await expect
      .poll(() => page.locator(".now-row-title").allTextContents())
      .toEqual(["Dune", "Emma", "Middlemarch"]);
    const glides = await page.evaluate(
      () => (window as unknown as { glides: { id: string; from: string }[] }).glides,
    );
    expect(glides).toContainEqual({ id: "My canvas/c1", from: "translateY(-18px)" });
  });

  it("asks to replace a card when Focus is full, and replaces the chosen row", async () => {
    const page = await seededPage(["c1", "c2"]);
    await putFiles(page, {
      "pellory.json": JSON.stringify({
        formatVersion: 2,
        createdAt: "2026-01-01T00:00:00.000Z",
        lastOpenedCanvasId: "My canvas",
        settings: { nowLimit: 2 },
      }),
    });
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.ready === "1");
    // Ask to add Emma to Focus from its card menu.
    const emma = await page.locator(".near-layer").getByText("Emma").first().boundingBox();
    if (emma === null) throw new Error("Emma is not on the stage");
    await page.mouse.click(emma.x + emma.width / 2, emma.y + emma.height / 2, { button: "right" });
    await page.locator(".menu-item", { hasText: "Add to Focus" }).click();
    await expect
      .poll(() => page.locator(".now-ask-text").textContent())
      .toBe("Focus is full. Select a card to remove from Focus to make room for “Emma”.");
    await page.locator(".now-row", { hasText: "Dune" }).click();
    await expect
      .poll(() => page.locator(".now-row-title").allTextContents())
      .toEqual(["Middlemarch", "Emma"]);
    expect(await page.locator(".now-ask").isHidden()).toBe(true);
    expect(await page.locator(".now-sub").textContent()).toBe("2 of 2 cards");
  });
});

describe("Progress view", () => {
  it("shows the weeks as piles, the summary, and a week's page with its exclusion", async () => {
    const page = await seededPage();
    await page.getByRole("button", { name: "Progress", exact: true }).click();
    await expect.poll(() => page.locator(".progress-piece").count()).toBe(4);
    expect(
      await page.locator(".progress-plan-end.is-done .progress-plan-hours").textContent(),
    ).toBe("6h");
    expect(
      await page.locator(".progress-plan-end.is-done .progress-plan-under").textContent(),
    ).toBe("1 finished · Recent pace: about 2.5h a week");
    expect(
      await page.locator(".progress-plan-end.is-left .progress-plan-hours").textContent(),
    ).toBe("6h");
    expect(await page.locator("button.progress-days").allTextContents()).toEqual([
      "Mar 2–8 · 1h",
      "Mar 9–15 · 2h",
      "This week so far · 3h",
    ]);
    // Enter opens the selected week, the current one.
    await page.keyboard.press("Enter");
    await expect
      .poll(() => page.locator(".progress-kind-line").textContent())
      .toBe("Week of March 16 · so far");
    expect(await page.locator(".progress-where").textContent()).toBe(
      "1 finished · progress on 1 other card · My canvas",
    );
    expect(await page.locator(".progress-earlier").textContent()).toBe("Mar 9–15");
    expect(await page.locator(".progress-later").isDisabled()).toBe(true);
    // Tab goes round the page's own controls and never to the view behind it.
    for (const key of ["Tab", "Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      expect(
        await page.evaluate(() =>
          document.querySelector(".progress-book")!.contains(document.activeElement),
        ),
      ).toBe(true);
    }
    const dune = page.locator(".progress-row", { hasText: "Dune" });
    expect(await dune.locator(".progress-row-under").textContent()).toBe(
      "Book · 25% → 50% · My canvas",
    );
    await dune.locator(".progress-row-action").click();
    await expect
      .poll(() => page.locator(".progress-page-title").textContent())
      .toBe("2h of progress");
    await expect
      .poll(() => page.locator(".progress-row.is-aside .progress-row-title").textContent())
      .toBe("Dune");
    await page.locator(".progress-row.is-aside .progress-row-action").click();
    await expect
      .poll(() => page.locator(".progress-page-title").textContent())
      .toBe("3h of progress");
    // Escape closes the page; ← selects the week before.
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".progress-report").isHidden()).toBe(true);
    await page.keyboard.press("ArrowLeft");
    await expect
      .poll(() => page.locator(".progress-week.is-selected").getAttribute("data-week"))
      .toBe("1");
    await page.getByRole("button", { name: "Canvas", exact: true }).click();
    await expect.poll(() => page.locator(".progress").isHidden()).toBe(true);
  });

  it("shows ghosts and the hint on a folder with cards and no progress", async () => {
    const page = await freshPage();
    await session.openMain(page);
    const long = "A card whose title is far too long for the ghost piece it names";
    await putFiles(page, { [`${canvasFolder}/cards/c1.json`]: card("c1", long) });
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.ready === "1");
    await page.getByRole("button", { name: "Progress", exact: true }).click();
    await expect
      .poll(() => page.locator(".progress-plan-label").first().textContent())
      .toBe("Nothing logged yet");
    expect(await page.locator(".progress-ghost").count()).toBe(3);
    expect(await page.locator(".progress-dock").isHidden()).toBe(true);
    // The label starts where the line under it starts: no empty hours take room before it.
    const label = await page
      .locator(".progress-plan-end.is-done .progress-plan-label")
      .boundingBox();
    const under = await page
      .locator(".progress-plan-end.is-done .progress-plan-under")
      .boundingBox();
    expect(label!.x).toBeCloseTo(under!.x, 0);
    // A title too long for its ghost is cut with an ellipsis, within the ghost.
    const ghost = page.locator(".progress-ghost", { hasText: long });
    await expect(
      ghost.evaluate((e) => ({
        cut: e.scrollWidth > e.clientWidth,
        ellipsis: getComputedStyle(e).textOverflow,
        block: getComputedStyle(e).display,
      })),
    ).resolves.toEqual({ cut: true, ellipsis: "ellipsis", block: "block" });
  });

  it("fits a busy week's whole pile, every piece's top face too, under the summary", async () => {
    const page = await freshPage();
    await session.openMain(page);
    const hours = [6, 4, 3, 2.5, 2, 2, 1.5, 1.5, 1, 1, 0.75, 0.5, 0.5, 0.25];
    const files: Record<string, string> = {};
    const lines: string[] = [];
    hours.forEach((worked, i) => {
      const id = `c${i + 1}`;
      files[`${canvasFolder}/cards/${id}.json`] = card(id, `Card ${i + 1}`, { hours: 8 });
      const at = new Date(Date.parse("2026-03-16T09:00:00.000Z") + i * 3_600_000).toISOString();
      lines.push(JSON.stringify({ at, cardId: id, fill: worked / 8, doneHours: worked }));
    });
    files[`${canvasFolder}/log/2026-03.jsonl`] = lines.join("\n") + "\n";
    await putFiles(page, files);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.ready === "1");
    await page.getByRole("button", { name: "Progress", exact: true }).click();
    await expect.poll(() => page.locator(".progress-piece").count()).toBe(hours.length);
    const tops = await page.evaluate(() => {
      const track = document.querySelector(".progress-track")!.getBoundingClientRect();
      const plan = document.querySelector(".progress-plan")!.getBoundingClientRect();
      // Each piece's top face stands above its front by the pile's piece depth.
      const faces = [...document.querySelectorAll<HTMLElement>(".progress-piece")].map((piece) => {
        const depth = parseFloat(getComputedStyle(piece).getPropertyValue("--piece-depth"));
        return piece.getBoundingClientRect().top - depth;
      });
      return { track: track.top, plan: plan.bottom, highest: Math.min(...faces) };
    });
    expect(tops.highest).toBeGreaterThanOrEqual(tops.track);
    expect(tops.highest).toBeGreaterThanOrEqual(tops.plan);
    await page.screenshot({ path: "/tmp/pellory-progress-busy-week.png" });
  });

  it("hides the hint while it would run into the dock", async () => {
    const page = await seededPage();
    await page.getByRole("button", { name: "Progress", exact: true }).click();
    const hint = page.locator(".progress-hint");
    await expect.poll(() => hint.isVisible()).toBe(true);
    expect(await hint.getAttribute("class")).not.toContain("is-crowded");
    await page.setViewportSize({ width: 700, height: 800 });
    await expect.poll(() => hint.getAttribute("class")).toContain("is-crowded");
    expect(await hint.isVisible()).toBe(false);
    await page.setViewportSize({ width: 1280, height: 800 });
    await expect.poll(() => hint.isVisible()).toBe(true);
  });
});
