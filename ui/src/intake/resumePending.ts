// Cards still "pending" when a canvas opens lost their lookup or copy when the application
// ended under them (a quit, a crash, a power cut). Each is measured again from what it has:
// a link is looked up again, a file card is measured from its stored copy; a card that has
// nothing to measure from fails with a reason, so that none stays pending for good, and so
// does a file card whose measuring in the page was under way when the page itself ended,
// unless the host measures it now, where no file can end the page.
import { resolveLink } from "../capture";
import type { Card, FileType } from "../model/card";
import { productName } from "../model/identity";
import { classifyLink } from "../model/links";
import type { Resolution } from "../model/resolution";
import type { Fetcher } from "../services/webFetcher";
import { hostMeasures } from "../shell";
import { stoppedMeasuringText } from "./measuringRecord";

export const fileNotCopiedText = `The file was not copied before ${productName} closed`;
export const nothingToMeasureText = `The lookup was cut short when ${productName} closed`;

export interface ResumeHost {
  fetcher(): Promise<Fetcher>;
  /** Measures the card's stored file; fails with `fileNotCopiedText` when it is not there. */
  measureStored(
    canvasId: string,
    cardId: string,
    path: string,
    type: FileType,
  ): Promise<Resolution>;
  /** The cards whose measuring was under way when an earlier page of the canvas ended. */
  stoppedMeasuring: ReadonlySet<string>;
}

/** The work that measures a card left pending, or its failure. */
export async function measureAgain(
  host: ResumeHost,
  canvasId: string,
  card: Card,
): Promise<Resolution> {
  const source = card.source;
  if (source.kind === "link") {
    return resolveLink(source.url, classifyLink(source.url), await host.fetcher());
  }
  if (source.kind !== "file") throw new Error(nothingToMeasureText);
  // Its file may be what ended that page: measured again in this one, it would end it too.
  if (host.stoppedMeasuring.has(card.id) && !hostMeasures(source.type)) {
    throw new Error(stoppedMeasuringText);
  }
  return host.measureStored(canvasId, card.id, source.assetPath, source.type);
}
