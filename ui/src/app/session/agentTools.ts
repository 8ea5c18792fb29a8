// The canvas session's entries for plans and agents: the outline behind read_canvas, the plan
// import behind add_plan, and the route for a pasted plan.
import { screenToWorld } from "../../canvas/camera";
import { cardCountText } from "../../canvas/view/groupText";
import type { Point } from "../../model/rect";
import { canvasOutlineParts, canvasOutlineText, type OutlineInput } from "../../plans/outline";
import { parsePlan, type Plan } from "../../plans/plan";
import { importPlan, type PlanImportHost } from "../../plans/planImport";
import { notePath } from "./workspaceCapture";
import { CaptureController } from "../../intake/captureController";
import { resolvePlanItem } from "../../intake/planItems";
import { markRoute } from "../../services/usageMarks";
import type { Workspace } from "./workspace";
import type { TextInParts } from "../../agents/mcpHandler";

export const invalidPlanText =
  "Invalid plan format. Start with # Pellory plan: <name>, then include at least one list item in the supported format.";
export const noCardsAddedText = "No cards were added.";

function importHost(workspace: Workspace): PlanImportHost {
  const capture = workspace.capture instanceof CaptureController ? workspace.capture : undefined;
  return {
    store: {
      freePathForText: (canvasId, text) => notePath(workspace.store, canvasId, text),
      writeContent: (canvasId, card, text) => workspace.store.writeContent(canvasId, card, text),
    },
    app: workspace.app,
    openCanvasId: () => workspace.current.id,
    rates: () => workspace.settings.rates,
    reportError: workspace.reportError,
    ...(capture === undefined
      ? {}
      : {
          resolve: (card, item) => resolvePlanItem(capture, card, workspace.current.id, item),
          cluster: (cards, inOrder) =>
            capture.startCluster(workspace.current.id, cards, "apart", inOrder),
        }),
  };
}

const outlineInput = (workspace: Workspace): OutlineInput => ({
  title: workspace.current.title,
  scene: workspace.app.scene,
  events: workspace.progressEvents,
  now: new Date(),
});

/** The open canvas's outline for an agent. */
export function workspaceOutline(workspace: Workspace): string {
  return canvasOutlineText(outlineInput(workspace));
}

/**
 * The same outline in two parts, for the read_canvas answer: the sections stay the same string
 * while the canvas does, so what is made of them is kept.
 */
export function workspaceOutlineInParts(workspace: Workspace): TextInParts {
  const { head, sections } = canvasOutlineParts(outlineInput(workspace));
  return { lead: head, rest: sections };
}

/** Adds a plan at the point; answers how many cards were added. */
export function addPlanAt(workspace: Workspace, plan: Plan, point: Point): Promise<number> {
  return importPlan(importHost(workspace), plan, point);
}

/** Whether links and titles of a plan get their time looked up after they are added. */
const looksUpMaterial = (workspace: Workspace) => importHost(workspace).resolve !== undefined;

/** A pasted text that is a plan is added where it was pasted; false for any other text. */
export async function pastePlan(
  workspace: Workspace,
  text: string,
  point: Point,
): Promise<boolean> {
  const plan = parsePlan(text);
  if (plan === undefined) return false;
  markRoute("plan");
  await addPlanAt(workspace, plan, point);
  return true;
}

/** The add_plan tool: the plan goes to the centre of the view; answers what was added. */
export async function addPlanFromAgent(workspace: Workspace, text: string): Promise<string> {
  const plan = parsePlan(text);
  if (plan === undefined) throw new Error(invalidPlanText);
  const { camera, viewport } = workspace.app;
  const centre = screenToWorld(camera, viewport, {
    x: viewport.widthPx / 2,
    y: viewport.heightPx / 2,
  });
  const added = await addPlanAt(workspace, plan, centre);
  if (added === 0) throw new Error(noCardsAddedText);
  const sentences = [
    `Added \u201c${plan.title}\u201d to \u201c${workspace.current.title}\u201d as a group of ${cardCountText(added)}.`,
    "The user can undo this in one step.",
  ];
  if (plan.order.length > 0) sentences.push("Arrows connect the numbered items in sequence.");
  if (looksUpMaterial(workspace) && plan.items.some((item) => item.kind !== "goal")) {
    sentences.push("Some time estimates are pending. Call read_canvas later to check them.");
  }
  return sentences.join(" ");
}
