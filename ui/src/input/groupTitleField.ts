// The text field laid over a proximity group's caption to rename the group.
import type { CanvasController } from "../canvas/controller";
import type { Rect } from "../model/rect";
import { fonts, layoutTokens } from "../theme";

/** The field is never narrower than this, unless the stage leaves less room. */
export const renameMinWidthPx = layoutTokens.groupRenameMinWidth;
/** The field keeps this far from the stage's right edge. */
const stageInsetPx = 16;
/** The caption's title is drawn at this weight; the field matches it. */
const titleWeight = 650;
/** The field stands this far left of and above the title it covers. */
const fieldOffset = { x: 8, y: 3 };

export interface CaptionHandle {
  title: Rect;
  titleFontPx: number;
}

/** The field's width: the text's width plus one font size, within its bounds. */
export function renameWidth(textPx: number, fontPx: number, maxWidthPx: number): number {
  return Math.max(Math.min(renameMinWidthPx, maxWidthPx), Math.min(maxWidthPx, textPx + fontPx));
}

let measuringContext: CanvasRenderingContext2D | null | undefined;

function measure(text: string, fontPx: number): number {
  if (measuringContext === undefined) {
    measuringContext = document.createElement("canvas").getContext("2d");
  }
  if (measuringContext === null) return text.length * fontPx * 0.55;
  measuringContext.font = `${titleWeight} ${fontPx}px ${fonts.family}`;
  return measuringContext.measureText(text).width;
}

export class GroupTitleField {
  readonly input: HTMLInputElement;
  groupId: string | null = null;
  private fontPx = 0;
  private maxWidthPx = 0;

  constructor(
    private readonly stage: HTMLElement,
    private readonly controller: CanvasController,
  ) {
    this.input = document.createElement("input");
    this.input.type = "text";
    this.input.className = "group-rename";
    this.input.placeholder = "Untitled group";
    this.input.setAttribute("aria-label", "Group title");
    this.input.hidden = true;
    stage.append(this.input);
    this.input.addEventListener("input", () => this.fit());
    this.input.addEventListener("blur", () => this.commit());
    this.input.addEventListener("keydown", (event) => {
      if (event.isComposing || (event.key !== "Enter" && event.key !== "Escape")) return;
      event.preventDefault();
      event.stopPropagation();
      if (event.key === "Enter") this.commit();
      else this.close();
    });
    // Caught before the canvas sees it, so that the typed title is kept, not lost to a zoom.
    stage.addEventListener("wheel", () => this.commit(), { capture: true });
  }

  open(groupId: string, handle: CaptionHandle): void {
    const group = this.controller.scene.groups.get(groupId);
    if (group === undefined) return;
    this.groupId = groupId;
    this.fontPx = handle.titleFontPx;
    this.maxWidthPx = this.stage.clientWidth - handle.title.x - stageInsetPx;
    const style = this.input.style;
    style.fontSize = `${this.fontPx}px`;
    style.left = `${handle.title.x - fieldOffset.x}px`;
    style.top = `${handle.title.y - fieldOffset.y}px`;
    style.height = `${handle.title.h + 2 * fieldOffset.y}px`;
    this.input.value = group.title ?? "";
    this.fit();
    this.input.hidden = false;
    this.controller.view.setRenamingGroup(groupId);
    this.input.focus();
    this.input.select();
  }

  fit(): void {
    const text = this.input.value || this.input.placeholder;
    const width = renameWidth(measure(text, this.fontPx), this.fontPx, this.maxWidthPx);
    this.input.style.width = `${width}px`;
  }

  commit(): void {
    const id = this.groupId;
    if (id === null) return;
    const text = this.input.value;
    this.close();
    this.controller.steps.renameGroup(id, text);
  }

  close(): void {
    if (this.groupId === null) return;
    this.groupId = null;
    this.input.hidden = true;
    this.controller.view.setRenamingGroup(null);
    if (document.activeElement === this.input) this.input.blur();
  }
}
