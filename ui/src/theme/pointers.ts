// The program's pointer images, published as custom properties, or the system's own
// pointers when the user prefers them. The choice is mirrored in local storage so that
// every window of the app follows a change made in any of them.

export const systemPointersKey = "hollowmere.systemPointers";

export type PointerName = "arrow" | "hand" | "open-hand" | "closed-hand" | "cross";

export interface PointerImage {
  name: PointerName;
  image: string;
  hotspot: { x: number; y: number };
  /** The system pointer that stands for it, and its fallback while the image loads. */
  system: string;
}

export const pointerImages: readonly PointerImage[] = Object.freeze([
  { name: "arrow", image: "arrow.svg", hotspot: { x: 5, y: 3 }, system: "default" },
  { name: "hand", image: "hand.svg", hotspot: { x: 12, y: 3 }, system: "pointer" },
  { name: "open-hand", image: "open-hand.svg", hotspot: { x: 16, y: 16 }, system: "grab" },
  { name: "closed-hand", image: "closed-hand.svg", hotspot: { x: 16, y: 16 }, system: "grabbing" },
  { name: "cross", image: "cross.svg", hotspot: { x: 16, y: 16 }, system: "crosshair" },
]);

const pointerFolder = "/pointers/";

/** The value of `--pointer-<name>`: the image with its hotspot and fallback, or the system pointer. */
export function pointerValue(pointer: PointerImage, systemPointers: boolean): string {
  if (systemPointers) return pointer.system;
  const { x, y } = pointer.hotspot;
  return `url("${pointerFolder}${pointer.image}") ${x} ${y}, ${pointer.system}`;
}

export function applyPointers(systemPointers: boolean): void {
  const root = document.documentElement;
  for (const pointer of pointerImages) {
    root.style.setProperty(`--pointer-${pointer.name}`, pointerValue(pointer, systemPointers));
  }
}

function storedChoice(): boolean {
  try {
    return localStorage.getItem(systemPointersKey) === "true";
  } catch {
    return false;
  }
}

let following = false;

/** Applies the stored choice now and whenever another window changes it. */
export function followPointerSetting(): void {
  applyPointers(storedChoice());
  if (following) return;
  following = true;
  window.addEventListener("storage", (event) => {
    if (event.key === systemPointersKey || event.key === null) applyPointers(storedChoice());
  });
}

export function setSystemPointers(on: boolean): void {
  try {
    localStorage.setItem(systemPointersKey, on ? "true" : "false");
  } catch {
    // Without storage the choice holds for this page only.
  }
  applyPointers(on);
}
