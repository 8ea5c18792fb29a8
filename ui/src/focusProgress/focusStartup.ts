// How the main page builds Focus and Progress: the views first, before any data is read,
// with hooks that reach the canvas session once it is open; then the coordinator of the
// Focus list across canvases.
import type { CanvasController } from "../canvas/controller";
import type { Card } from "../model/card";
import {
  FocusCoordinator,
  focusCanvasOf,
  type FocusStore,
  type FocusWorkspace,
} from "./focusCoordinator";
import { FocusCorner } from "./focusCorner";
import type { ProgressLine } from "../tracking/progressLog";
import type { CanvasHistory } from "./progressReport";
import { ProgressPanel } from "./progressView";
import { LateView } from "../controls/lateView";

export type Place = "canvas" | "progress";

/** What Focus and Progress use of the open canvas session. */
export interface FocusSession extends FocusWorkspace {
  readonly store: FocusStore & {
    readAsset(canvasId: string, path: string): Promise<Uint8Array | undefined>;
  };
  readonly progressEvents: readonly unknown[];
  canvasHistories(): Promise<CanvasHistory[]>;
  logCorrection(canvasId: string, line: ProgressLine): Promise<void>;
}

export interface FocusViewHooks {
  /** Moves the title bar's place switch without choosing the place again. */
  setPlace(place: Place): void;
  openMenu?(cardId: string, point: { x: number; y: number }): void;
  openSettings?(): void;
}

export interface FocusViews {
  corner: FocusCorner;
  /** The Progress view, made when it first opens (or once the page is idle). */
  progress: LateView<ProgressPanel>;
  showPlace(place: Place): void;
  /** The key map's entry to the Progress view. */
  progressKeys: { isOpen(): boolean; handleKey(event: KeyboardEvent): void };
  /** Connects the views to the open canvas session and starts the coordinator. */
  start(session: FocusSession): FocusCoordinator;
  /** Logs a failure of the session; what the user must hear of goes to the notice board. */
  reportError(error: unknown): void;
}

function coverBytes(workspace: FocusSession | undefined, canvasId: string, card: Card) {
  if (workspace === undefined || card.cover === undefined) return Promise.resolve(undefined);
  return workspace.store.readAsset(canvasId, card.cover);
}

export function buildFocusViews(
  stage: HTMLElement,
  controller: CanvasController,
  hooks: FocusViewHooks,
): FocusViews {
  let workspace: FocusSession | undefined;
  let coordinator: FocusCoordinator | undefined;
  const showPlace = (place: Place) => {
    if (place === "progress") progress.get().open();
    else progress.built?.close();
    hooks.setPlace(place);
  };
  const progress = new LateView(
    () =>
      new ProgressPanel(stage, {
        histories: async () => (workspace ? workspace.canvasHistories() : []),
        coverBytes: (canvasId, card) => coverBytes(workspace, canvasId, card),
        correct: async (canvasId, line) => workspace?.logCorrection(canvasId, line),
        openCard: (canvasId, cardId) => {
          showPlace("canvas");
          // Once its canvas is shown, the card opens in the reader (where the page has one).
          coordinator
            ?.go({ canvasId, cardId })
            .then(() => controller.content.openCard(cardId, "content"))
            .catch((error: unknown) => console.error(error));
        },
      }),
  );
  const corner = new FocusCorner(stage, controller, () => workspace?.progressEvents ?? [], {
    openMenu: hooks.openMenu,
    openSettings: hooks.openSettings,
    coverBytes: (card, canvasId) => coverBytes(workspace, canvasId, card),
    across: () => coordinator,
    openCanvas: () => ({
      id: workspace?.current.id ?? "",
      title: workspace?.current.title ?? "",
      groups: [...controller.scene.groups.values()],
    }),
  });
  const reportError = (error: unknown) => console.error(error);
  return {
    corner,
    progress,
    showPlace,
    progressKeys: {
      isOpen: () => progress.built?.isOpen ?? false,
      handleKey: (event) => progress.built?.handleKey(event),
    },
    reportError,
    start(session) {
      workspace = session;
      coordinator = new FocusCoordinator(session, focusCanvasOf(controller), session.store);
      coordinator.onChange(() => corner.refresh());
      session.onProgressLoaded(() => corner.refresh());
      coordinator.start();
      corner.refresh();
      return coordinator;
    },
  };
}
