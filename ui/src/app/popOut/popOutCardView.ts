// The canvas of a popped-out card's window: one close-up card that fills the window. The
// window never writes to the data folder: every edit shows at once and goes to the main
// window as an action, whose answer (the card again) confirms or corrects it.
import type { Camera } from "../../canvas/camera";
import { CanvasController } from "../../canvas/controller";
import type { CanvasControllerOptions } from "../../canvas/controllerView";
import type { ReaderPage } from "../../canvas/contentPorts";
import type { Card } from "../../model/card";
import { popOutCamera } from "../../model/popOuts";
import type { Rect } from "../../model/rect";
import { createScene } from "../../model/scene";
import { toggleTaskOrKeep } from "../../model/taskBoxes";
import type { PopOutAction } from "./popOutActions";

/** At most one progress action per this time while the slider is dragged. */
export const progressSendGapMs = 150;

export interface PopOutCardViewOptions extends CanvasControllerOptions {
  /** The page's monotonic clock in milliseconds. */
  monotonicNow?: () => number;
}

function sameRect(a: Rect, b: Rect): boolean {
  return a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h;
}

export class PopOutCardView extends CanvasController {
  cardId: string | null = null;
  private lastProgressSentMs = 0;
  private pendingProgress: number | null = null;
  private readonly monotonicNow: () => number;

  constructor(
    root: HTMLElement | null,
    private readonly send: (action: PopOutAction) => void,
    options: PopOutCardViewOptions = {},
  ) {
    super(root, { transparent: true, detailLevel: "near", ...options });
    this.monotonicNow = options.monotonicNow ?? (() => performance.now());
  }

  /** The card as the main window sent it. */
  show({ card, inNow }: { card: Card; inNow: boolean }): void {
    const now = inNow ? [card.id] : [];
    const shown = this.cardId === null ? undefined : this.scene.cards.get(this.cardId);
    if (shown === undefined || shown.id !== card.id) {
      this.cardId = card.id;
      this.loadScene(createScene([card], [], now), this.cameraFor(card.rect));
      return;
    }
    this.replaceCard(card);
    this.setNowIds(now);
    if (!sameRect(shown.rect, card.rect)) this.setCamera(this.cameraFor(card.rect));
  }

  private cameraFor(rect: Rect): Camera {
    return popOutCamera(rect);
  }

  override toggleUnit(id: string, unitId: string): void {
    super.toggleUnit(id, unitId);
    this.send({ kind: "toggleUnit", unitId });
  }

  override setProgress(id: string, fraction: number): void {
    super.setProgress(id, fraction);
    const now = this.monotonicNow();
    if (this.lastProgressSentMs === 0 || now - this.lastProgressSentMs >= progressSendGapMs) {
      this.lastProgressSentMs = now;
      this.pendingProgress = null;
      this.send({ kind: "setProgress", fraction });
    } else {
      this.pendingProgress = fraction;
    }
  }

  override endGesture(): void {
    super.endGesture();
    if (this.pendingProgress !== null) {
      this.send({ kind: "setProgress", fraction: this.pendingProgress });
      this.lastProgressSentMs = this.monotonicNow();
      this.pendingProgress = null;
    }
    this.send({ kind: "endGesture" });
  }

  override setDone(id: string, done: boolean): void {
    super.setDone(id, done);
    this.send({ kind: "setDone", done });
  }

  /** The window waits for the card message: Focus belongs to the main window. */
  override setNow(_ids: readonly string[], inNow: boolean): void {
    this.send({ kind: "setNow", inNow });
  }

  /** Shows the tick at once; the main window's "content" message settles it. */
  override async tickTask(_id: string, index: number, shown: string): Promise<string> {
    this.send({ kind: "tickTask", index, shown });
    return toggleTaskOrKeep(shown, index);
  }

  override openContent(_id: string): void {
    this.send({ kind: "open" });
  }

  override openCard(_id: string, page: ReaderPage = "content"): void {
    this.send({ kind: "show", face: page === "notes" ? "notes" : "content" });
  }

  override editUnits(_id: string): void {
    this.send({ kind: "show", face: "content" });
  }

  override editContent(_id: string): void {
    this.send({ kind: "show", face: "content" });
  }

  /** The camera never flies in this window. */
  override flyTo(_camera: Camera): void {}
}
