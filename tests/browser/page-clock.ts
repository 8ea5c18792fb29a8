// Holding a page's clock still, so that a test about a debounce or settle timer moves time
// itself with `page.clock.runFor` and its "not yet" and "now" checks hold on any machine.
import type { Page } from "playwright-core";

/**
 * How far ahead of the page's present time the clock stops. Stopping needs a time not yet
 * passed, and a busy machine may take seconds between reading the time and stopping at it;
 * timers that fall due on the way fire once, as if the page had been idle that long.
 */
const pauseLeadMs = 10_000;

/**
 * Stops the page's clock, installed with `page.clock.install()` before the code under test set
 * its timers: from now on only `page.clock.runFor` moves its time. */
export async function pauseClock(page: Page): Promise<void> {
  const now = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(now + pauseLeadMs);
}
