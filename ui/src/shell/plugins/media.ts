// Recordings for the web view's media engine, which reads http addresses with byte ranges but
// not the app's own schemes: the host serves one file at a time on 127.0.0.1 under a fresh
// address that stops answering once released.
import type { Invoke } from "./invoke";

export interface MediaAddress {
  url: string;
  release(): void;
}

export interface MediaPlugin {
  /** A new address of the file at the absolute path (inside the readable folders only). */
  serve(path: string): Promise<MediaAddress>;
}

export function createMedia(invoke: Invoke): MediaPlugin {
  return {
    async serve(path) {
      const { url } = (await invoke("media.serve", { path })) as { url: string };
      let released = false;
      return {
        url,
        release() {
          if (released) return;
          released = true;
          void invoke("media.release", { url }).catch(() => undefined);
        },
      };
    },
  };
}
