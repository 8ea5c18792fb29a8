// The main page's update controls: the title bar's note and the settings' Updates row follow
// the updater client, which starts static and is replaced by the host's once it answers.
// Installing first suspends the open canvas, so that every pending change is written.
import type { UpdateState } from "../settings/updateState";
import {
  createUpdaterClient,
  staticUpdaterClient,
  updateKeyText,
  updateReadyText,
  type UpdaterClient,
} from "./updaterClient";

export interface UpdateViews {
  setUpdateNote(text?: string, title?: string): void;
  refreshAbout(): void;
}

export interface CanvasPause {
  suspend(): Promise<void>;
  resume(): void;
}

export class UpdateControls {
  private client: UpdaterClient = staticUpdaterClient();
  private pause: () => CanvasPause = () => ({ suspend: async () => {}, resume: () => {} });

  state(): UpdateState {
    return this.client.state;
  }

  check(): void {
    this.client.check().catch((error: unknown) => {
      console.error("the updates could not be checked", error);
    });
  }

  async install(): Promise<void> {
    const pause = this.pause();
    await pause.suspend();
    try {
      await this.client.install();
    } catch (error) {
      console.error("the update could not be installed", error);
      pause.resume();
    }
  }

  /** Takes the host's client and shows its state now and on every change. */
  async start(
    views: UpdateViews,
    pause: () => CanvasPause,
    create: () => Promise<UpdaterClient> = () => createUpdaterClient(),
  ): Promise<void> {
    this.pause = pause;
    try {
      this.client = await create();
    } catch (error) {
      console.error("the updates could not be read from the shell", error);
    }
    const show = (state: UpdateState) => {
      views.setUpdateNote(updateKeyText(state), updateReadyText(state));
      views.refreshAbout();
    };
    this.client.onChange(show);
    show(this.client.state);
  }
}
