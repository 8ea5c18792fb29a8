// The canvas of a popped-out card's window: one close-up card that fills the window. The
// window never writes to the data folder: every edit shows at once and goes to the main
// window as an action, whose answer (the card again) confirms or corrects it.
import type { Camera } from "../../canvas/camera";
import { CanvasController } from "../../canvas/controller";
import type { ControllerHooks } from "../../canvas/controllerHooks";
import type { CanvasControllerOptions } from "../../canvas/controllerView";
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

/**
 * The controller's hooks in this window: edits of the card show here and go on as actions,
 * and what the main window owns (Focus, its reader, opening files) goes there instead.
 */
function popOutHooks(send: (action: PopOutAction) => void, now: () => number): ControllerHooks {
  let lastProgressSentMs = 0;
  let pendingProgress: number | null = null;
  return {
    model: {
      unitToggled: (_id, unitId) => send({ kind: "toggleUnit", unitId }),
      progressSet: (_id, fraction) => {
        const at = now();
        if (lastProgressSentMs === 0 || at - lastProgressSentMs >= progressSendGapMs) {
          lastProgressSentMs = at;
          pendingProgress = null;
          send({ kind: "setProgress", fraction });
        } else {
          pendingProgress = fraction;
        }
      },
      doneSet: (_id, done) => send({ kind: "setDone", done }),
      /** The window waits for the card message: Focus belongs to the main window. */
      setNow: (_ids, inNow) => send({ kind: "setNow", inNow }),
    },
    steps: {
      gestureEnded: () => {
        if (pendingProgress !== null) {
          send({ kind: "setProgress", fraction: pendingProgress });
          lastProgressSentMs = now();
          pendingProgress = null;
        }
        send({ kind: "endGesture" });
      },
    },
    content: {
      /** Shows the tick at once; the main window's "content" message settles it. */
      tickTask: async (_id, index, shown) => {
        send({ kind: "tickTask", index, shown });
        return toggleTaskOrKeep(shown, index);
      },
      openContent: () => send({ kind: "open" }),
      openCard: (_id, page) => send({ kind: "show", face: page === "notes" ? "notes" : "content" }),
      editUnits: () => send({ kind: "show", face: "content" }),
      editContent: () => send({ kind: "show", face: "content" }),
    },
    /** The camera never flies in this window. */
    motion: { flyTo: () => undefined },
  };
}

export class PopOutCardView extends CanvasController {
  cardId: string | null = null;

  constructor(
    root: HTMLElement | null,
    send: (action: PopOutAction) => void,
    options: PopOutCardViewOptions = {},
  ) {
    super(root, {
      transparent: true,
      detailLevel: "near",
      ...options,
      hooks: popOutHooks(send, options.monotonicNow ?? (() => performance.now())),
    });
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
    this.model.replaceCard(card);
    this.model.setNowIds(now);
    if (!sameRect(shown.rect, card.rect)) this.motion.setCamera(this.cameraFor(card.rect));
  }

  private cameraFor(rect: Rect): Camera {
    return popOutCamera(rect);
  }
}
