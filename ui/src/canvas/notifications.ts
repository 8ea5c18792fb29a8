// Change notifications of the canvas controller: registries of callbacks that run
// synchronously, in registration order, inside the operation that fires them.
import type { Card, Group } from "../model/card";
import type { Ink } from "../model/ink";
import type { ProgressLine } from "../tracking/progressLog";
import type { Camera } from "./camera";

/** A set of callbacks; registering adds one for good (there is no removal). */
export class Registry<A extends unknown[]> {
  private readonly callbacks = new Set<(...args: A) => void>();

  add(callback: (...args: A) => void): void {
    this.callbacks.add(callback);
  }

  emit(...args: A): void {
    for (const callback of this.callbacks) callback(...args);
  }
}

/** Where a card goes when it leaves the scene: the trash, or the archive with its group's title. */
export type RemoveDestination = { to: "trash" } | { to: "archive"; group?: string };

/** Where a card comes back from. */
export type Origin = "trash" | "archive";

/** The registries the controller fires, by the name the program registers with. */
export class ControllerNotifications {
  readonly cardChange = new Registry<[card: Card]>();
  readonly cardRemove = new Registry<[card: Card, destination: RemoveDestination]>();
  readonly cardRestore = new Registry<[card: Card, origin: Origin]>();
  readonly cardPurge = new Registry<[cardId: string]>();
  readonly attachmentPurge = new Registry<[paths: string[]]>();
  /** Attachment files a step (recorded, undone or redone) took off a card that stays. */
  readonly attachmentUnlist = new Registry<[paths: string[]]>();
  readonly progress = new Registry<[line: ProgressLine]>();
  readonly nowChange = new Registry<[ids: string[], save: boolean]>();
  readonly nowFull = new Registry<[wanted: string[], room: number]>();
  readonly inkChange = new Registry<[ink: Ink]>();
  readonly groupsChange = new Registry<[changed: Group[], removed: string[]]>();
  readonly cameraChange = new Registry<[camera: Camera]>();
  readonly frame = new Registry<[]>();
}
