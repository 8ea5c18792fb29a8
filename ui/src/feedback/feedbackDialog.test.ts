// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FeedbackDialog, emptyMessageNote } from "./feedbackDialog";
import type { FeedbackFields } from "./sendFeedback";

const diagnostics = { version: "0.4.3", platform: "Linux", theme: "night" };

/** A send the test settles by hand. */
function pendingSend() {
  const calls: { fields: FeedbackFields; resolve(): void; reject(error: unknown): void }[] = [];
  const send = vi.fn(
    (fields: FeedbackFields) =>
      new Promise<void>((resolve, reject) => calls.push({ fields, resolve, reject })),
  );
  return { send, calls };
}

let stage: HTMLElement;
let calls: ReturnType<typeof pendingSend>["calls"];
let send: ReturnType<typeof pendingSend>["send"];
let dialog: FeedbackDialog;

beforeEach(() => {
  stage = document.createElement("div");
  document.body.append(stage);
  ({ send, calls } = pendingSend());
  dialog = new FeedbackDialog(stage, { send, diagnostics: () => diagnostics });
});

afterEach(() => {
  dialog.close();
  stage.remove();
});

const settle = () => new Promise((done) => setTimeout(done, 0));
const $ = <T extends Element>(selector: string) => dialog.panel.querySelector<T>(selector)!;
const message = () => $<HTMLTextAreaElement>(".feedback-message");
const email = () => $<HTMLInputElement>(".feedback-email");
const note = () => $<HTMLParagraphElement>(".feedback-note");
const button = (text: string) =>
  [...dialog.panel.querySelectorAll("button")].find((b) => b.textContent === text)!;
const kind = (label: string) => button(label);
const key = (target: EventTarget, key: string, init: KeyboardEventInit = {}) => {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
};
const write = (text: string) => {
  message().value = text;
  message().dispatchEvent(new Event("input", { bubbles: true }));
};
const ctrlEnter = () => key(message(), "Enter", { ctrlKey: true });

describe("FeedbackDialog", () => {
  it("says feedback is off as it opens, before anything is written, and offers no send", () => {
    const off = "Feedback is disabled in development builds.";
    dialog.close();
    dialog = new FeedbackDialog(stage, { send, diagnostics: () => diagnostics, off });
    dialog.open();
    expect($(".feedback-off").textContent).toBe(off);
    expect(dialog.panel.querySelector(".feedback-message")).toBeNull();
    const buttons = [...dialog.panel.querySelectorAll("button")].map((b) => b.textContent);
    expect(buttons).toEqual(["Close"]);
    expect(document.activeElement).toBe(button("Close"));
    key(button("Close"), "Escape");
    expect(dialog.isOpen).toBe(false);
    expect(send).not.toHaveBeenCalled();
  });

  it("starts hidden as a modal dialog and opens on the form with the message focused", () => {
    expect(dialog.element.hidden).toBe(true);
    expect(dialog.element.getAttribute("role")).toBe("dialog");
    expect(dialog.element.getAttribute("aria-modal")).toBe("true");
    dialog.toggle();
    expect(dialog.isOpen).toBe(true);
    expect($(".feedback-title").textContent).toBe("Send feedback");
    expect(document.activeElement).toBe(message());
    expect(message().maxLength).toBe(5000);
    expect(message().placeholder).toBe("What happened?");
    expect(note().hidden).toBe(true);
    expect(kind("Bug").classList.contains("is-active")).toBe(true);
    kind("Idea").click();
    expect(dialog.category).toBe("idea");
    expect(kind("Idea").classList.contains("is-active")).toBe(true);
    expect(message().placeholder).toBe("What would you like Pellory to do?");
    dialog.toggle();
    expect(dialog.isOpen).toBe(false);
  });

  it("refuses a message of spaces only and sends nothing", () => {
    dialog.open();
    write("   \n  ");
    button("Send").click();
    expect(note().hidden).toBe(false);
    expect(note().textContent).toBe(emptyMessageNote);
    expect(document.activeElement).toBe(message());
    expect(send).not.toHaveBeenCalled();
  });

  it("sends once with Control-Enter, holds while busy, and keeps the message after a failure", async () => {
    dialog.open();
    kind("Other").click();
    write("  The canvas froze.  ");
    email().value = "  me@example.org ";
    ctrlEnter();
    ctrlEnter();
    expect(send).toHaveBeenCalledTimes(1);
    expect(calls[0].fields).toEqual({
      category: "other",
      message: "The canvas froze.",
      replyEmail: "me@example.org",
      diagnostics,
    });
    expect(dialog.busy).toBe(true);
    const controls = [message(), email(), button("Send"), button("Cancel")];
    expect(controls.map((c) => c.disabled)).toEqual([true, true, true, true]);
    // A browser takes the focus from a disabled field.
    const elsewhere = document.body.appendChild(document.createElement("input"));
    elsewhere.focus();

    // Neither Escape nor a press on the backdrop closes during a send.
    key(message(), "Escape");
    dialog.element.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    expect(dialog.isOpen).toBe(true);

    calls[0].reject(new Error("The mail relay is down."));
    await settle();
    expect(dialog.busy).toBe(false);
    expect(controls.map((c) => c.disabled)).toEqual([false, false, false, false]);
    expect(note().textContent).toBe("The mail relay is down.");
    expect(message().value).toBe("  The canvas froze.  ");
    expect(document.activeElement).toBe(message());
    elsewhere.remove();

    key(message(), "Escape");
    expect(dialog.isOpen).toBe(false);
  });

  it("shows a failure that is no error object by its text", async () => {
    dialog.open();
    write("Hi");
    key(message(), "Enter", { metaKey: true });
    calls[0].reject("offline");
    await settle();
    expect(note().textContent).toBe("offline");
  });

  it("shows the sent page, and Send another brings an empty form with the same kind and address", async () => {
    dialog.open();
    kind("Idea").click();
    write("Dark dock");
    email().value = "me@example.org";
    ctrlEnter();
    calls[0].resolve();
    await settle();
    expect($(".feedback-title").textContent).toBe("Feedback sent");
    expect(dialog.panel.querySelector(".feedback-message")).toBeNull();
    button("Send another").click();
    expect(message().value).toBe("");
    expect(email().value).toBe("me@example.org");
    expect(kind("Idea").classList.contains("is-active")).toBe(true);
    expect(dialog.panel.querySelector(".feedback-title")!.textContent).toBe("Send feedback");
  });

  it("keeps the kind and the address across closing, not the message", async () => {
    dialog.open();
    kind("Idea").click();
    write("first");
    email().value = "me@example.org";
    ctrlEnter();
    calls[0].reject(new Error("nope"));
    await settle();
    button("Cancel").click();
    expect(dialog.isOpen).toBe(false);
    dialog.open();
    expect(message().value).toBe("");
    expect(email().value).toBe("me@example.org");
    expect(kind("Idea").classList.contains("is-active")).toBe(true);
    expect(message().placeholder).toBe("What would you like Pellory to do?");
  });

  it("closes on a press on the backdrop, not on the panel", () => {
    dialog.open();
    dialog.panel.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    expect(dialog.isOpen).toBe(true);
    dialog.element.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    expect(dialog.isOpen).toBe(false);
  });

  it("keeps every key from the rest of the page while open", () => {
    const seen = vi.fn();
    window.addEventListener("keydown", seen);
    try {
      dialog.open();
      const outside = key(document.body, "n");
      key(message(), "n");
      expect(seen).not.toHaveBeenCalled();
      expect(outside.defaultPrevented).toBe(true);
      dialog.close();
      key(document.body, "n");
      expect(seen).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener("keydown", seen);
    }
  });

  it("renders a send's late outcome only into the form it came from", async () => {
    dialog.open();
    write("first");
    ctrlEnter();
    dialog.toggle(); // the title bar's tool hides the dialog during the send
    dialog.toggle();
    write("a second draft");
    calls[0].resolve();
    await settle();
    expect(message().value).toBe("a second draft");
    expect(message().disabled).toBe(false);
    ctrlEnter();
    expect(send).toHaveBeenCalledTimes(2);
    expect(dialog.busy).toBe(true);
  });
});
