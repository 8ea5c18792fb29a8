// Whether a press on empty canvas pans or draws the rectangle of a new card; one object
// shared by the pointer input, the keyboard and the dock.
export type NavigationModeName = "pan" | "draw";

export class NavigationMode {
  private mode: NavigationModeName = "pan";
  private readonly listeners: ((mode: NavigationModeName) => void)[] = [];

  get current(): NavigationModeName {
    return this.mode;
  }

  set(mode: NavigationModeName): void {
    if (mode === this.mode) return;
    this.mode = mode;
    for (const listener of this.listeners) listener(mode);
  }

  release(): void {
    this.set("pan");
  }

  onChange(listener: (mode: NavigationModeName) => void): void {
    this.listeners.push(listener);
  }
}
