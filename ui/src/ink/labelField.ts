// The text field over a label being written: it sits where the label's text is drawn, in the
// label's size and pen colour, and hands the typed text back when the writing ends.
import { maxLabelCharacters, type InkLabel } from "../model/ink";
import type { Camera, Viewport } from "../canvas/camera";
import { labelScreenRect } from "../canvas/render/ink";

export const labelPlaceholder = "Label";

export interface LabelEdit {
  label: InkLabel;
  isNew: boolean;
}

export class LabelField {
  readonly input: HTMLInputElement;
  edit: LabelEdit | null = null;

  constructor(
    stage: HTMLElement,
    private readonly measure: CanvasRenderingContext2D,
    private readonly view: () => { camera: Camera; viewport: Viewport },
    private readonly changed: () => void,
    private readonly finished: (edit: LabelEdit, text: string) => void,
  ) {
    const input = document.createElement("input");
    input.type = "text";
    input.className = "ink-field";
    input.maxLength = maxLabelCharacters;
    input.placeholder = labelPlaceholder;
    input.setAttribute("aria-label", "Label");
    input.hidden = true;
    input.addEventListener("keydown", (event) => {
      event.stopPropagation();
      if (event.isComposing) return;
      if (event.key === "Enter" || event.key === "Escape") {
        event.preventDefault();
        this.finish();
      }
    });
    input.addEventListener("input", () => {
      this.place();
      this.changed();
    });
    // The window going to the background leaves the field the page's focus: the writing goes
    // on, and the keys typed before it (a quit key the desktop took) still come into it.
    input.addEventListener("blur", () => {
      if (document.activeElement !== input) this.finish();
    });
    stage.append(input);
    this.input = input;
  }

  open(label: InkLabel, isNew: boolean): void {
    this.edit = { label, isNew };
    this.input.value = label.text;
    this.input.hidden = false;
    this.place();
    this.input.focus();
    this.input.select();
  }

  /** Follows the label at the present camera; runs on every frame while open. */
  place(): void {
    if (this.edit === null) return;
    const { label } = this.edit;
    const { camera, viewport } = this.view();
    const fontPx = label.sizeWorld * camera.zoom;
    const shown = this.input.value === "" ? labelPlaceholder : this.input.value;
    const box = labelScreenRect(this.measure, label, camera, viewport, shown);
    const style = this.input.style;
    style.fontSize = `${fontPx}px`;
    style.height = `${box.h}px`;
    style.width = `${box.w + fontPx}px`;
    style.color = `var(--pen-${label.colour})`;
    style.transform = `translate(${box.x}px, ${box.y}px)`;
  }

  finish(): void {
    const edit = this.edit;
    if (edit === null) return;
    this.edit = null;
    this.input.hidden = true;
    if (document.activeElement === this.input) this.input.blur();
    this.finished(edit, this.input.value);
  }
}
