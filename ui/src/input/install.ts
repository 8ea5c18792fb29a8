// Builds the canvas's input and editing views on the stage, in the order the page needs them:
// the navigation mode, the group title field, the popovers, the card menu, pointer input, the
// key map, then the floating views that follow the selected card.
import type { CanvasController } from "../canvas/controller";
import type { Point, Rect } from "../model/rect";
import type { WheelAction } from "../model/settings";
import { CardActionsBar } from "./actionsBar";
import { CardMenu } from "./cardMenu";
import type { CardMenuHooks } from "./cardMenu";
import { DeleteConfirm } from "./deleteConfirm";
import { GroupTitleField } from "./groupTitleField";
import { warmDocumentProcesses } from "./documentWarmup";
import { bindHoverLabel } from "./hoverLabel";
import { HoursPopover } from "./hoursPopover";
import { keyboardShortcuts } from "./keyboard";
import type { KeyParts } from "./keyboard";
import { NavigationMode } from "./navigationMode";
import { noOffers } from "./openers";
import type { CardOffers } from "./openers";
import { canvasPointerInput, type PointerInk, type PointerInput } from "./pointerInput";
import { ResizeGrip } from "./resizeGrip";

export interface CanvasInputOptions {
  /** The views the page has that open cards and look titles up; none unless named. */
  offers?: CardOffers;
  wheelMode(): WheelAction;
  /** Makes a card of a drawn world rectangle; without it draw mode makes nothing. */
  drawCard?(worldRect: Rect): void;
  newCardAt?(worldPoint: Point): void;
  /** True while a card is being made or looked up: its row takes the place of the card's bar. */
  newCardActive?(): boolean;
  /** The ink tool, which sees left presses before the canvas does. */
  ink?: PointerInk;
  /** The parts of the key map that later views supply. */
  keyParts?: Omit<KeyParts, "controller" | "navigationMode" | "deleteConfirm">;
}

export interface CanvasInput {
  navigationMode: NavigationMode;
  groupTitle: GroupTitleField;
  deleteConfirm: DeleteConfirm;
  hoursPopover: HoursPopover;
  menu: CardMenu;
  menuHooks: CardMenuHooks;
  pointer: PointerInput;
  actionsBar: CardActionsBar;
  grip: ResizeGrip;
}

export function installCanvasInput(
  stage: HTMLElement,
  controller: CanvasController,
  options: CanvasInputOptions,
): CanvasInput {
  const surface = controller.view.canvasElement;
  const cardLayer = controller.view.cardLayerElement;
  if (surface === null || cardLayer === null) throw new Error("the canvas has no stage");
  const navigationMode = new NavigationMode();
  navigationMode.onChange((mode) => surface.classList.toggle("is-draw", mode === "draw"));
  const groupTitle = new GroupTitleField(stage, controller);
  const deleteConfirm = new DeleteConfirm(stage, controller);
  const hoursPopover = new HoursPopover(stage, controller);
  const offers = options.offers ?? noOffers;
  const menuHooks: CardMenuHooks = {
    offers,
    deleteCards: (ids, primary) => deleteConfirm.ask(ids, primary),
    setHours: (id) => hoursPopover.ask(id),
  };
  const menu = new CardMenu(stage, controller, menuHooks);
  controller.onCardRemove((card) => menu.cardRemoved(card.id));
  const { drawCard, newCardAt } = options;
  const pointer = canvasPointerInput(surface, cardLayer, controller, {
    navigationMode: () => navigationMode.current,
    wheelMode: options.wheelMode,
    renameGroup: (id, handle) => groupTitle.open(id, handle),
    openCard: (id) => {
      if (offers.reader) controller.content.openCard(id, "content");
    },
    openMenu: (id, point) => menu.open(id, point),
    drawCard:
      drawCard &&
      ((rect) => {
        drawCard(rect);
        navigationMode.release();
      }),
    newCardAt,
    ink: options.ink,
  });
  keyboardShortcuts({
    ...options.keyParts,
    controller,
    navigationMode,
    deleteConfirm,
    opensCards: offers.reader,
  });
  const popoverOpen = () => deleteConfirm.isOpen || hoursPopover.isOpen;
  const actionsBar = new CardActionsBar(stage, controller, {
    offers,
    openMenu: (id, point) => menu.open(id, point),
    yields: () => popoverOpen() || (options.newCardActive?.() ?? false),
  });
  const grip = new ResizeGrip(stage, controller, { yields: popoverOpen });
  bindHoverLabel(stage, controller);
  warmDocumentProcesses(controller);
  return {
    navigationMode,
    groupTitle,
    deleteConfirm,
    hoursPopover,
    menu,
    menuHooks,
    pointer,
    actionsBar,
    grip,
  };
}
