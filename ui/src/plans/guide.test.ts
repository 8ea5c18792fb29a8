import { describe, expect, it } from "vitest";
import { addPlanDescription } from "../agents/offer";
import { parsePlan } from "./plan";
import { planFormatGuide, planPromptText } from "./guide";

describe("the texts that teach the plan format", () => {
  it("put the guide after the add_plan lead paragraph and an empty line, ending without a line feed", () => {
    expect(addPlanDescription.endsWith(`.\n\n${planFormatGuide}`)).toBe(true);
    const lines = planFormatGuide.split("\n");
    expect(lines[0]).toBe(
      "Pellory turns each item into a card sized by the time it takes. Use this format:",
    );
    expect(lines[12]).toBe("  - <step> (<hours>h)");
    expect(lines).toHaveLength(21);
    expect(planFormatGuide.endsWith("to-do lists.")).toBe(true);
  });

  it("teach a format the parser reads", () => {
    const example = planFormatGuide.split("\n").slice(2, 13).join("\n");
    const plan = parsePlan(example);
    expect(plan?.items.map((item) => item.kind)).toEqual([
      "link",
      "title",
      "title",
      "title",
      "goal",
      "goal",
    ]);
    expect(plan?.items[5]).toMatchObject({ kind: "goal", title: "<project with steps>" });
    expect(plan?.items[5].kind === "goal" && plan.items[5].units).toHaveLength(1);
  });

  it("asks a chat for one fenced block, then gives the guide", () => {
    expect(planPromptText()).toMatch(
      /^When I ask for an Pellory plan in chat, .+ directly into Pellory\.\n\nPellory turns/,
    );
  });
});
