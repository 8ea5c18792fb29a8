// The settings every view reads and writes through one forwarding object: defaults until
// the canvas session is open, then the session's stored settings, so that views built
// before the data is read always call the current hooks.
import { defaultSettings, type Settings } from "../model/settings";

export interface SettingsSource {
  settings(): Settings;
  update(patch: Partial<Settings>): void;
}

export class SettingsHooks implements SettingsSource {
  private source: SettingsSource = {
    settings: () => defaultSettings,
    update: () => undefined,
  };

  /** Replaces where settings are read from and written to. */
  use(source: SettingsSource): void {
    this.source = source;
  }

  settings(): Settings {
    return this.source.settings();
  }

  update(patch: Partial<Settings>): void {
    this.source.update(patch);
  }
}
