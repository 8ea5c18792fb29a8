import { describe, expect, it } from "vitest";
import { testController } from "../../canvas/controllerTesting";
import { MemoryFileStore } from "../../storage/memoryFileStore";
import { Workspace } from "./workspace";
import {
  addPlanFromAgent,
  invalidPlanText,
  workspaceOutline,
  workspaceOutlineInParts,
} from "./agentTools";
import { workspaceTools } from "./agentAccess";
import { setUsageSink, type UsageMark } from "../../services/usageMarks";

async function open() {
  const fs = new MemoryFileStore();
  const errors: unknown[] = [];
  const { controller } = testController();
  const workspace = await Workspace.open(fs, controller, {
    flushTargets: null,
    reportError: (error) => errors.push(error),
  });
  return { workspace, fs, errors };
}

const plan = "# Pellory plan: Fitness\n\n1. goal: Run (3h)\n2. goal: Stretch\n   - Legs (0.5h)";

describe("the canvas session's plan and agent entries", () => {
  it("adds a pasted plan as one undoable group", async () => {
    const { workspace, fs } = await open();
    await workspace.pasteText(plan, { x: 0, y: 0 });
    expect(workspace.app.allCards.map((card) => card.title).sort()).toEqual(["Run", "Stretch"]);
    expect(await fs.readText("canvases/My canvas/Notes/Run.md")).toBe("# Run\n");
    workspace.app.steps.undo();
    expect(workspace.app.allCards).toHaveLength(0);
  });

  it("answers the agent's add_plan and outlines the canvas after it", async () => {
    const { workspace } = await open();
    expect(workspaceOutline(workspace)).toBe("Canvas: My canvas\nThis canvas has no cards.");
    await expect(addPlanFromAgent(workspace, "no plan here")).rejects.toThrow(invalidPlanText);
    expect(await addPlanFromAgent(workspace, plan)).toBe(
      "Added \u201cFitness\u201d to \u201cMy canvas\u201d as a group of 2 cards. The user can undo this in one step. Arrows connect the numbered items in sequence.",
    );
    expect(workspaceOutline(workspace)).toContain(
      "- Goal: Run · 3h, set by user · Not started · then: Stretch",
    );
    const { lead, rest } = workspaceOutlineInParts(workspace);
    expect(lead + rest).toBe(workspaceOutline(workspace));
    expect(rest.startsWith("\n\n## Fitness")).toBe(true);
  });

  it("marks each tool's use and shows the canvas before a plan is added", async () => {
    const { workspace } = await open();
    const steps: (UsageMark | string)[] = [];
    setUsageSink((mark) => steps.push(mark));
    try {
      const tools = workspaceTools(workspace, () =>
        steps.push("canvas shown", `${workspace.app.allCards.length} cards`),
      );
      await tools.readCanvas();
      await tools.addPlan(plan);
      await expect(tools.addPlan("no plan here")).rejects.toThrow(invalidPlanText);
    } finally {
      setUsageSink(() => undefined);
    }
    expect(steps).toEqual([
      { kind: "feature", feature: "agent-read" },
      "canvas shown",
      "0 cards",
      { kind: "route", route: "agent" },
      "canvas shown",
      "2 cards",
      { kind: "route", route: "agent" },
    ]);
  });
});
