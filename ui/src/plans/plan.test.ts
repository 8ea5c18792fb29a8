import { describe, expect, it } from "vitest";
import { headerName, maxPlanUnits, parsePlan, type Plan } from "./plan";

const plan = (body: string, header = "# Pellory plan: Learn Rust") =>
  parsePlan(`${header}\n${body}`);

describe("plan header", () => {
  it.each([
    ["# Pellory plan: Rust", "Rust"],
    ["###### pellory PLAN : Rust ##  ", "Rust"],
    ["##Pellory plan:Rust", "Rust"],
    ["  # Pellory plan: **Rust**", "**Rust**"],
    ["# Pellory plan:    ", " "],
    ["# Pellory plan: ###", "#"],
    ["####### Pellory plan: Rust", undefined],
    ["# Pellory  plan: Rust", undefined],
    ["# Pellory plan:", undefined],
    ["Pellory plan: Rust", undefined],
  ])("%j names %j", (line, name) => {
    expect(headerName(line)).toBe(name);
  });

  it("keeps the text before the header out and ends at a fence or a second header", () => {
    const text = [
      "Here is your plan:",
      "```markdown",
      "# Pellory plan: First",
      "- goal: One (2h)",
      "```",
      "# Pellory plan: Second",
      "- goal: Two",
    ].join("\n");
    expect(parsePlan(text)).toEqual({
      title: "First",
      about: "",
      items: [{ kind: "goal", title: "One", hours: 2, units: [] }],
      order: [],
    });
    const twoPlans = "# Pellory plan: A\n- goal: x\n## Pellory plan: B\n- goal: y";
    expect(parsePlan(twoPlans)?.items).toHaveLength(1);
  });

  it("is no plan without a header, or with a header and nothing under it", () => {
    expect(parsePlan("- goal: x")).toBeUndefined();
    expect(plan("\n\n- \n")).toBeUndefined();
  });

  it("takes a name of spaces as an empty title, and cleans emphasis and quotes", () => {
    expect(plan("- goal: x", "# Pellory plan:    ")?.title).toBe("");
    expect(plan("- goal: x", '# Pellory plan: **"Rust"**')?.title).toBe("Rust");
  });
});

describe("plan items", () => {
  it.each<[string, Plan["items"][number]]>([
    [
      "- book: Dune by Frank Herbert (1965)",
      { kind: "title", type: "book", title: "Dune", year: 1965, by: "Frank Herbert" },
    ],
    [
      "- book: Stand by Me by Stephen King",
      { kind: "title", type: "book", title: "Stand by Me", by: "Stephen King" },
    ],
    ["- book: By the Sea", { kind: "title", type: "book", title: "By the Sea" }],
    [
      "- **Film:** Stand by Me (1986)",
      { kind: "title", type: "film", title: "Stand by Me", year: 1986 },
    ],
    ["- movie: Alien", { kind: "title", type: "film", title: "Alien" }],
    ["- TV: The Wire (2002)", { kind: "title", type: "series", title: "The Wire", year: 2002 }],
    ["- show: Dark", { kind: "title", type: "series", title: "Dark" }],
    [
      "- Read this https://example.com/a, it is good",
      { kind: "link", url: "https://example.com/a" },
    ],
    ["- link: https://example.com/b", { kind: "link", url: "https://example.com/b" }],
    ["- link: no address here", { kind: "goal", title: "no address here", units: [] }],
    [
      "- goal: Read https://example.com/c (3h)",
      { kind: "goal", title: "Read https://example.com/c", hours: 3, units: [] },
    ],
    [
      "- [x] goal: Practise scales (1.5h)",
      { kind: "goal", title: "Practise scales", hours: 1.5, units: [] },
    ],
    ['- "Build a shed"', { kind: "goal", title: "Build a shed", units: [] }],
    ["* * *", { kind: "goal", title: "", units: [] }],
  ])("%s", (line, item) => {
    expect(plan(line)?.items).toEqual([item]);
  });

  it("reads steps of a goal as its parts and drops steps of other items", () => {
    const parsed = plan(
      [
        "- goal: Build a compiler",
        "  - [ ] Lexer (2h)",
        "  - Parser (3h)",
        "  - BACKEND",
        "  - Codegen",
        "- book: Dune",
        "  - Chapter 1 (1h)",
        "- goal: Read chapters",
        "  - Chapter 1-3",
      ].join("\n"),
    );
    expect(parsed?.items).toEqual([
      {
        kind: "goal",
        title: "Build a compiler",
        units: [
          { title: "Lexer", hours: 2 },
          { title: "Parser", hours: 3 },
          { title: "Codegen", section: "BACKEND" },
        ],
      },
      { kind: "title", type: "book", title: "Dune" },
      {
        kind: "goal",
        title: "Read chapters",
        units: [{ title: "Chapter 1" }, { title: "Chapter 2" }, { title: "Chapter 3" }],
      },
    ]);
  });

  it("counts an item indented less than the first as an item", () => {
    expect(plan("   - goal: a\n - goal: b")?.items.map((i) => i.kind)).toEqual(["goal", "goal"]);
  });

  it("keeps non-list lines before the first item as the about paragraph", () => {
    const parsed = plan("\nWhy this plan.\n\nIn order.\n- goal: a\nignored line\n- goal: b");
    expect(parsed?.about).toBe("Why this plan.\n\nIn order.");
    expect(parsed?.items).toHaveLength(2);
    expect(plan("Only words.")).toEqual({
      title: "Learn Rust",
      about: "Only words.",
      items: [],
      order: [],
    });
  });
});

describe("plan order", () => {
  it.each([
    [
      "1. goal: a\n2. goal: b\n3. goal: c",
      [
        [0, 1],
        [1, 2],
      ],
    ],
    ["1. goal: a\n- goal: b\n2. goal: c", []],
    ["1. goal: a\n5) goal: b", [[0, 1]]],
    ["1. goal: a\n   - step\nnot a list line\n-  \n2. goal: b", [[0, 1]]],
  ])("%j", (body, order) => {
    expect(plan(body)?.order).toEqual(order);
  });
});

describe("plan parsing on any input", () => {
  it("keeps a plan's parts within its budget however many a line asks for", () => {
    const steps = Array.from({ length: 20 }, () => "  - Part 1-500").join("\n");
    const goals = Array.from({ length: 3 }, () => `- goal: g\n${steps}`).join("\n");
    const parsed = plan(goals);
    const units = parsed?.items.flatMap((item) => (item.kind === "goal" ? item.units : [])) ?? [];
    expect(units.length).toBe(maxPlanUnits);
  });
});
