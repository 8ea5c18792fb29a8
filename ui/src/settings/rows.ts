// The building blocks of a settings page: rows with their label, descriptions, example and
// controls; section headings; switches, buttons, links and number fields.
import { SwitchControl, keepFocusOnPress, type SwitchChoice } from "../controls";
import { element } from "../controls/element";
import { openExternalUrl } from "../shell";
import { createIcon } from "../model/icons";
import { copiedNoticeMs } from "../model/constants";

export interface RowParts {
  label: string;
  descriptions?: readonly string[];
  /** A text shown as the example, or any element. */
  example?: string | HTMLElement;
  controls?: readonly HTMLElement[];
}

export function settingsRow(parts: RowParts): HTMLDivElement {
  const row = element("div", "settings-row");
  const text = element("div", "settings-row-text");
  text.append(element("div", "settings-label", parts.label));
  for (const description of parts.descriptions ?? []) {
    text.append(element("div", "settings-description", description));
  }
  const { example } = parts;
  if (typeof example === "string") text.append(element("span", "settings-example", example));
  else if (example !== undefined) text.append(example);
  const labelOnly = (parts.descriptions ?? []).length === 0 && example === undefined;
  text.classList.toggle("is-label-only", labelOnly);
  row.append(text);
  if (parts.controls && parts.controls.length > 0) {
    const controls = element("div", "settings-control");
    controls.append(...parts.controls);
    row.append(controls);
  }
  return row;
}

export function sectionHeading(text: string): HTMLHeadingElement {
  return element("h3", "settings-section", text);
}

export function intro(paragraphs: readonly string[]): HTMLDivElement {
  const div = element("div", "settings-intro");
  div.append(...paragraphs.map((text) => element("p", "settings-description", text)));
  return div;
}

export function settingsSwitch<T>(
  name: string,
  choices: readonly SwitchChoice<T>[],
  value: T,
  onChoose: (value: T) => void,
): HTMLDivElement {
  const handle = SwitchControl<T>({ name, size: "panel", choices, value, onChoose });
  handle.element.classList.add("settings-switch");
  return handle.element;
}

export function valueText(text: string): HTMLSpanElement {
  return element("span", "settings-value", text);
}

export function flatButton(text: string, onClick: () => void): HTMLButtonElement {
  const button = element("button", "flat", text);
  button.type = "button";
  keepFocusOnPress(button);
  button.addEventListener("click", onClick);
  return button;
}

export function linkButton(text: string, address: string): HTMLButtonElement {
  const button = flatButton(text, () => {
    openExternalUrl(address).catch((error: unknown) => console.error(error));
  });
  button.classList.add("settings-link");
  button.append(createIcon("external"));
  button.title = `Opens ${address} in your browser`;
  return button;
}

/** Writes text to the clipboard; the page's own copy command where the clipboard API is missing. */
async function writeClipboard(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) {
    await navigator.clipboard.writeText(text);
    return;
  }
  const field = document.createElement("textarea");
  field.value = text;
  document.body.append(field);
  field.select();
  const copied = document.execCommand("copy");
  field.remove();
  if (!copied) throw new Error("The clipboard is not available.");
}

/** A button that copies a text and reads "Copied" for a moment afterwards. */
export function copyButton(text: string, copied: () => string): HTMLButtonElement {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const button = flatButton(text, () => {
    writeClipboard(copied()).then(
      () => {
        clearTimeout(timer);
        button.textContent = "Copied";
        timer = setTimeout(() => (button.textContent = text), copiedNoticeMs);
      },
      (error: unknown) => console.error("Copying failed:", error),
    );
  });
  return button;
}

export function separator(): HTMLSpanElement {
  const span = element("span", "settings-separator", "·");
  span.setAttribute("aria-hidden", "true");
  return span;
}

export interface NumberFieldOptions {
  name?: string;
  min: number;
  max: number;
  step: number;
  value: number;
  unit: string;
  /** Each typed value, as the field holds it (NaN when it holds no number). */
  onInput?(value: number): void;
  /** The value on the field's change event (NaN when it holds no number). */
  onChange(value: number): void;
}

export function numberField(options: NumberFieldOptions): HTMLLabelElement {
  const group = element("label", "settings-field-group");
  const input = element("input", "settings-field");
  input.type = "number";
  input.min = String(options.min);
  input.max = String(options.max);
  input.step = String(options.step);
  input.value = String(options.value);
  if (options.name) input.setAttribute("aria-label", options.name);
  const read = () => (input.value.trim() === "" ? NaN : Number(input.value));
  const { onInput } = options;
  if (onInput) input.addEventListener("input", () => onInput(read()));
  input.addEventListener("change", () => options.onChange(read()));
  group.append(input, element("span", "settings-unit", options.unit));
  return group;
}

/** A paragraph under the rows; `is-error` for a failure. */
export function note(text: string, error = false): HTMLParagraphElement {
  const p = element("p", "settings-note", text);
  p.classList.toggle("is-error", error);
  return p;
}
