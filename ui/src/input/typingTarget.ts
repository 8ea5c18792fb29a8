// Keys and clipboard events aimed at a text field belong to that field, never to the canvas; and
// the keys a focused control works by (Enter and Space on a button) belong to that control.

interface MaybeEditable {
  tagName?: string;
  type?: string;
  isContentEditable?: boolean;
  getAttribute?(name: string): string | null;
}

type AimedEvent = Pick<Event, "target"> & { key?: string };

/** Inputs that take no text. */
const controlTypes = new Set([
  "checkbox",
  "radio",
  "button",
  "submit",
  "reset",
  "range",
  "color",
  "file",
  "image",
]);
/** The keys such an input answers itself. */
const inputControlKeys = new Set([" ", "Enter", "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"]);
/** The keys that press a button, or an element that stands for one. */
const pressKeys = new Set([" ", "Enter"]);
/** Roles whose element is worked as a button: Enter and Space press it. */
const pressedRoles = new Set([
  "button",
  "checkbox",
  "menuitem",
  "menuitemcheckbox",
  "menuitemradio",
  "option",
  "radio",
  "switch",
  "tab",
]);

function tagOf(target: MaybeEditable): string {
  return typeof target.tagName === "string" ? target.tagName.toUpperCase() : "";
}

function attributeOf(target: MaybeEditable, name: string): string | null {
  return typeof target.getAttribute === "function" ? target.getAttribute(name) : null;
}

function targetOf(event: AimedEvent): MaybeEditable | null {
  const target = event.target as MaybeEditable | null;
  return target !== null && typeof target === "object" ? target : null;
}

/**
 * True when the event's target is an input, a text area, a list box or content being edited. A
 * field that its own handler of this very key has just taken out of the page (a note finished
 * with Escape) no longer reports itself as being edited, so its editable attribute counts too.
 */
export function isTypingTarget(event: AimedEvent): boolean {
  const target = targetOf(event);
  if (target === null) return false;
  const tag = tagOf(target);
  if (tag === "INPUT") return !controlTypes.has(String(target.type).toLowerCase());
  if (tag === "TEXTAREA" || tag === "SELECT" || target.isContentEditable === true) return true;
  const editable = attributeOf(target, "contenteditable");
  return editable !== null && editable.toLowerCase() !== "false";
}

/**
 * True when the key is one the focused control works by: Enter and Space press a button, a
 * link's Enter follows it, and a check box, a slider or a radio takes its arrows too. Its other
 * keys are not its own, so that Escape still closes the reader after a part's box was clicked
 * and N still starts a card with the dock's key focused.
 */
export function isControlKey(event: AimedEvent): boolean {
  const target = targetOf(event);
  if (target === null || event.key === undefined) return false;
  const tag = tagOf(target);
  if (tag === "INPUT") {
    return controlTypes.has(String(target.type).toLowerCase()) && inputControlKeys.has(event.key);
  }
  if (tag === "A") return event.key === "Enter" && attributeOf(target, "href") !== null;
  if (tag === "BUTTON" || tag === "SUMMARY") return pressKeys.has(event.key);
  const role = attributeOf(target, "role");
  return role !== null && pressedRoles.has(role.toLowerCase()) && pressKeys.has(event.key);
}

/** Whether a key belongs to where it is aimed (a field it types into, a control it works). */
export function targetTakesKey(event: AimedEvent): boolean {
  return isTypingTarget(event) || isControlKey(event);
}
