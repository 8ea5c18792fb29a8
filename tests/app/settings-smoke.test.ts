// The Settings sheet in the real window: opened with its key through X input, the theme
// changed to Dark, and the page's ground turning dark.
import { describe, expect, test } from "vitest";
import { useRunningApp, waitFor, xdotool } from "./harness";

describe("settings in the real window", () => {
  const session = useRunningApp({ xWindow: true });

  const ground = () =>
    session.app.evalIn<string>(
      "main",
      "return getComputedStyle(document.documentElement).getPropertyValue('--ground').trim()",
    );

  const centreOf = (selector: string, text: string) =>
    session.app.evalIn<{ x: number; y: number } | null>(
      "main",
      `const element = [...document.querySelectorAll(${JSON.stringify(selector)})]
         .find((item) => item.textContent.trim() === ${JSON.stringify(text)});
       if (!element) return null;
       const r = element.getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    );

  async function clickOn(selector: string, text: string): Promise<void> {
    const at = await waitFor(`"${text}"`, () =>
      centreOf(selector, text).then((p) => p ?? undefined),
    );
    await session.app.movePointer(session.window, at);
    await session.app.click(at);
  }

  test("Ctrl+comma opens Settings, and choosing Dark turns the ground dark", async () => {
    const light = await ground();
    await xdotool("windowactivate", "--sync", session.window).catch(() => "");
    await xdotool("key", "--window", session.window, "ctrl+comma");
    await waitFor("the open settings sheet", () =>
      session.app
        .evalIn<boolean>("main", "return document.querySelector('.settings.is-open') !== null")
        .then((open) => open || undefined),
    );
    await clickOn(".settings-category", "Appearance");
    await clickOn(".settings-switch[aria-label=Theme] .switch-choice", "Dark");
    const dark = await waitFor("a new ground", async () => {
      const now = await ground();
      return now !== light ? now : undefined;
    });
    // The dark ground is darker than the light one.
    const luminance = (colour: string) =>
      session.app.evalIn<number>(
        "main",
        `const probe = document.createElement("div");
         probe.style.color = ${JSON.stringify(colour)};
         document.body.append(probe);
         const [r, g, b] = getComputedStyle(probe).color.match(/[\\d.]+/g).map(Number);
         probe.remove();
         return 0.2126 * r + 0.7152 * g + 0.0722 * b;`,
      );
    expect(await luminance(dark)).toBeLessThan(await luminance(light));
    await xdotool("key", "--window", session.window, "Escape");
    await waitFor("the sheet closed", () =>
      session.app
        .evalIn<boolean>("main", "return document.querySelector('.settings').hidden")
        .then((hidden) => hidden || undefined),
    );
  });

  test("the About page's licences show the notices the build wrote", async () => {
    await xdotool("key", "--window", session.window, "ctrl+comma");
    await clickOn(".settings-category", "About");
    await clickOn("button", "View licenses");
    const notices = await waitFor("the notices text", () =>
      session.app
        .evalIn<string>(
          "main",
          "return document.querySelector('.settings-notices')?.textContent ?? ''",
        )
        .then((text) => (text && text !== "Loading…" ? text : undefined)),
    );
    expect(notices).toMatch(/^Third-party software notices/);
    expect(notices).toContain("@codemirror/view");
    await xdotool("key", "--window", session.window, "Escape");
  });
});
