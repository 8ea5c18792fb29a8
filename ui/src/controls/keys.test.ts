// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";

import { createKeyButton, setKeyPressed } from "./keyButton";
import { SwitchControl, carrySwitchPositions, type SwitchChoice } from "./switchControl";

describe("createKeyButton", () => {
  it("builds an icon-only key named by its title", () => {
    const onClick = vi.fn();
    const key = createKeyButton({ title: "Index (I)", icon: "index", onClick });
    expect(key.type).toBe("button");
    expect([...key.classList]).toEqual(["key", "is-icon"]);
    expect(key.getAttribute("aria-label")).toBe("Index (I)");
    expect(key.firstElementChild?.getAttribute("class")).toBe("icon");
    expect(key.firstElementChild?.getAttribute("aria-hidden")).toBe("true");
    key.click();
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it("puts icon, label and badge in order, with kind, size and pressed state", () => {
    const key = createKeyButton({
      title: "Add",
      label: "New card",
      icon: "plus",
      kind: "primary",
      size: "card",
      badge: "3",
      active: false,
    });
    expect([...key.classList]).toEqual(["key", "is-primary", "is-small"]);
    expect([...key.children].map((c) => c.getAttribute("class") ?? c.textContent)).toEqual([
      "icon",
      "New card",
      "key-badge",
    ]);
    expect(key.getAttribute("aria-pressed")).toBe("false");
    setKeyPressed(key, true);
    expect(key.classList.contains("is-active")).toBe(true);
    expect(key.getAttribute("aria-pressed")).toBe("true");
  });

  it("never takes the keyboard focus when pressed", () => {
    const key = createKeyButton({ label: "Go" });
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    key.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
  });
});

describe("SwitchControl", () => {
  const choices: SwitchChoice<string>[] = [
    { value: "zoom", icon: "zoom", title: "Wheel zooms" },
    { value: "pan", icon: "scroll", title: "Wheel scrolls", label: "Pan" },
  ];

  it("builds a named group with a cap and one button per choice", () => {
    const onChoose = vi.fn();
    const { element } = SwitchControl({
      name: "Mouse wheel",
      size: "dock",
      choices,
      value: "pan",
      onChoose,
    });
    expect(element.className).toBe("switch is-dock");
    expect(element.getAttribute("role")).toBe("group");
    expect(element.getAttribute("aria-label")).toBe("Mouse wheel");
    expect(element.style.getPropertyValue("--switch-count")).toBe("2");
    expect(element.style.getPropertyValue("--switch-index")).toBe("1");
    const [cap, zoom, pan] = [...element.children];
    expect(cap.className).toBe("switch-cap");
    expect(zoom.getAttribute("aria-label")).toBe("Wheel zooms");
    expect(pan.getAttribute("aria-label")).toBeNull();
    expect(pan.querySelector(".switch-label")?.getAttribute("data-label")).toBe("Pan");
    expect([zoom, pan].map((b) => b.getAttribute("aria-pressed"))).toEqual(["false", "true"]);

    (zoom as HTMLButtonElement).click();
    expect(onChoose).toHaveBeenCalledWith("zoom");
    // The switch does not move by itself: its owner calls set.
    expect(zoom.classList.contains("is-active")).toBe(false);
  });

  it("shows no cap and no pressed choice for a value that is no choice", () => {
    const control = SwitchControl({
      name: "s",
      size: "bar",
      choices,
      value: "zoom",
      onChoose: () => {},
    });
    control.set("other");
    expect(control.element.classList.contains("is-unset")).toBe(true);
    expect(control.element.querySelectorAll(".is-active")).toHaveLength(0);
    control.set("pan");
    expect(control.element.classList.contains("is-unset")).toBe(false);
    expect(control.element.style.getPropertyValue("--switch-index")).toBe("1");
  });

  it("slides a rebuilt switch's cap from where its name was shown before", () => {
    const container = document.createElement("div");
    const make = (value: string, name = "Mouse wheel") =>
      SwitchControl({ name, size: "panel", choices, value, onChoose: () => {} }).element;
    container.append(make("zoom"), make("zoom", "Other"));
    const moved = make("pan");
    const wrapper = document.createElement("div");
    const still = make("zoom", "Other");
    wrapper.append(still);
    carrySwitchPositions(container, [moved, wrapper]);
    expect(moved.classList.contains("is-arriving")).toBe(true);
    expect(moved.style.getPropertyValue("--switch-from")).toBe("0");
    expect(still.classList.contains("is-arriving")).toBe(false);
    moved.dispatchEvent(new Event("animationend"));
    expect(moved.classList.contains("is-arriving")).toBe(false);
  });
});
