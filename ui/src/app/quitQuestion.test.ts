// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { keepOpenLabel, QuitQuestion, quitAnywayLabel, quitWouldLose } from "./quitQuestion";

afterEach(() => document.body.replaceChildren());

function button(label: string): HTMLButtonElement {
  const found = [...document.querySelectorAll("button")].find(
    (candidate) => candidate.textContent === label,
  );
  if (!found) throw new Error(`no button ${label}`);
  return found;
}

describe("whether quitting would lose what waits", () => {
  it.each([
    { waiting: 1, kept: false, loses: true },
    { waiting: 1, kept: true, loses: false },
    { waiting: 0, kept: false, loses: false },
    { waiting: 1, kept: undefined, loses: false },
  ])("$waiting waiting, kept aside: $kept -> $loses", ({ waiting, kept, loses }) => {
    const keptAside = kept === undefined ? undefined : { kept };
    expect(quitWouldLose({ size: waiting }, keptAside)).toBe(loses);
  });
});

describe("the question before a quit", () => {
  it("lets the quit go at once when nothing would be lost, without showing anything", async () => {
    const question = new QuitQuestion(document.body, () => false);
    expect(await question.mayQuit()).toBe(true);
    expect(question.isOpen()).toBe(false);
  });

  it("asks once however often the quit comes, shows its window first, and hears the answer", async () => {
    const shown: string[] = [];
    const question = new QuitQuestion(
      document.body,
      () => true,
      async () => void shown.push("window"),
    );
    const first = question.mayQuit();
    const again = question.mayQuit();
    expect(again).toBe(first);
    await Promise.resolve();
    await Promise.resolve();
    expect(shown).toEqual(["window"]);
    expect(question.isOpen()).toBe(true);
    expect(document.activeElement).toBe(button(keepOpenLabel));

    button(keepOpenLabel).click();
    expect(await first).toBe(false);
    expect(question.isOpen()).toBe(false);

    const next = question.mayQuit();
    await Promise.resolve();
    await Promise.resolve();
    button(quitAnywayLabel).click();
    expect(await next).toBe(true);
  });

  it("keeps the application open on Escape, and no key reaches the page behind it", async () => {
    const question = new QuitQuestion(document.body, () => true);
    const heard: string[] = [];
    window.addEventListener("keydown", (event) => heard.push(event.key));
    const answer = question.mayQuit();
    await Promise.resolve();
    await Promise.resolve();
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "n", bubbles: true }));
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(await answer).toBe(false);
    expect(heard).toEqual([]);
  });
});
