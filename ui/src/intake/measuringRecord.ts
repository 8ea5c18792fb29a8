// A record on disk, per canvas, of the cards whose files the page is measuring itself (outside
// the desktop app, where no host measures them): written before a measuring starts and cleared
// when it ends. Measuring a hostile file can end the page under it (its web process runs out of
// memory and is killed); a card whose measuring was under way then is not measured again into
// the same end when its canvas next opens, but fails with a reason, and the user may try it
// again. A clean end (a quit, a close) takes the page's measurings off the record first, so that
// what it cut short is measured again, as it always was. The record an earlier page left is
// taken off all the same where the host measures now: its cards are measured again there.
import { productName } from "../model/identity";
import type { DataStore } from "../storage/dataStore";

/** The reason of a card whose measuring was under way when the page ended. */
export const stoppedMeasuringText = `${productName} stopped while measuring this file`;

export type MeasuringStore = Pick<DataStore, "readMeasuring" | "saveMeasuring">;

/** One canvas's record: what an earlier page left in it, and what this page is measuring. */
class CanvasRecord {
  private left: Set<string> | undefined;
  private readonly measuring = new Set<string>();
  /** The record's reads and writes, one after another, so that the last state lands last. */
  private queue: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly store: MeasuringStore,
    private readonly canvasId: string,
  ) {}

  add(cardId: string): Promise<void> {
    return this.change(() => {
      this.measuring.add(cardId);
      return true;
    });
  }

  remove(cardId: string): Promise<void> {
    return this.change(() => this.measuring.delete(cardId));
  }

  /**
   * The ids an earlier page left measuring, taken off the record: in memory at once, so that
   * they are not measured again whether or not the record could be written.
   */
  async takeLeft(): Promise<ReadonlySet<string>> {
    let taken: ReadonlySet<string> = new Set();
    await this.change(() => {
      taken = this.left ?? new Set();
      this.left = new Set();
      return taken.size > 0;
    }).catch(warn);
    return taken;
  }

  /** Takes this page's measurings off the record, as a clean end does. */
  forgetOwn(): Promise<void> {
    return this.change(() => {
      const had = this.measuring.size > 0;
      this.measuring.clear();
      return had;
    });
  }

  /** Runs the edit once the record is read, and writes the record when the edit changed it. */
  private change(edit: () => boolean): Promise<void> {
    const step = this.queue.then(async () => {
      this.left ??= new Set(await this.store.readMeasuring(this.canvasId));
      if (!edit()) return;
      await this.store.saveMeasuring(this.canvasId, [...this.left, ...this.measuring]);
    });
    this.queue = step.catch(() => undefined);
    return step;
  }
}

export class MeasuringRecord {
  private readonly canvases = new Map<string, CanvasRecord>();

  constructor(private readonly store: MeasuringStore) {}

  private of(canvasId: string): CanvasRecord {
    let record = this.canvases.get(canvasId);
    if (record === undefined) {
      record = new CanvasRecord(this.store, canvasId);
      this.canvases.set(canvasId, record);
    }
    return record;
  }

  /**
   * Runs the measuring of a card with the card on the record meanwhile. The record is on disk
   * before the measuring starts; one that cannot be written is warned about, and the file is
   * measured all the same.
   */
  async measure<T>(canvasId: string, cardId: string, work: () => Promise<T>): Promise<T> {
    const record = this.of(canvasId);
    await record.add(cardId).catch(warn);
    try {
      return await work();
    } finally {
      void record.remove(cardId).catch(warn);
    }
  }

  /** The cards an earlier page of this canvas left measuring when it ended, taken off the record. */
  takeLeft(canvasId: string): Promise<ReadonlySet<string>> {
    return this.of(canvasId).takeLeft();
  }

  /** A clean end: this page's measurings leave the record, so that the next start measures them again. */
  async endCleanly(): Promise<void> {
    await Promise.all([...this.canvases.values()].map((record) => record.forgetOwn().catch(warn)));
  }
}

function warn(error: unknown): void {
  console.warn("The record of the files being measured could not be written:", error);
}
