// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Card } from "../model/card";
import { MediaPlayer, playFailureText } from "./mediaPlayer";

const at = "2026-03-05T10:00:00.000Z";

function audioCard(progress: number): Card {
  return {
    id: "a",
    title: "Talk",
    type: "audio",
    rect: { x: 0, y: 0, w: 1, h: 1 },
    hours: 1 / 6,
    progress,
    source: { kind: "file", type: "audio", originalName: "talk.wav", assetPath: "Files/talk.wav" },
    estimate: { kind: "derived", basis: { measure: "duration", seconds: 600 } },
    createdAt: at,
    updatedAt: at,
  };
}

/**
 * Stands in for the browser's media machinery: a recording of `duration` seconds. A seek shows
 * the time asked for while it runs, then lands where `landing` puts it (a key frame).
 */
function fakeMedia(element: HTMLMediaElement, known: number) {
  let duration = known;
  let time = 0;
  let paused = true;
  let ended = false;
  let landing = (asked: number) => asked;
  const fire = (name: string) => element.dispatchEvent(new Event(name));
  Object.defineProperties(element, {
    duration: { get: () => duration, configurable: true },
    paused: { get: () => paused, configurable: true },
    ended: { get: () => ended, configurable: true },
    currentTime: {
      get: () => time,
      set: (value: number) => {
        ended = false;
        time = value;
        fire("seeking");
        time = landing(value);
        fire("seeked");
      },
      configurable: true,
    },
    play: {
      value: () => {
        paused = false;
        fire("play");
        return Promise.resolve();
      },
    },
    pause: {
      value: () => {
        if (paused) return;
        paused = true;
        fire("pause");
      },
    },
    load: { value: () => undefined },
  });
  return {
    loaded: () => fire("loadedmetadata"),
    /** Plays on for some seconds: the clock and the timers move together. */
    playFor(seconds: number) {
      time += seconds;
      vi.advanceTimersByTime(seconds * 1000);
      fire("timeupdate");
    },
    fail: () => fire("error"),
    /** Seeks land on the key frame at or before the time asked, every `spacing` seconds. */
    keyFramesEvery(spacing: number) {
      landing = (asked) => Math.floor(asked / spacing) * spacing;
    },
    /** The element stops at `at` (its end unless given) and says the recording ended. */
    end(at = duration) {
      time = at;
      ended = true;
      fire("timeupdate");
      paused = true;
      fire("pause");
      fire("ended");
    },
    /** The duration is learnt only after the metadata. */
    lateDuration() {
      duration = Number.NaN;
      fire("loadedmetadata");
      duration = known;
      fire("durationchange");
    },
  };
}

function makePlayer(
  progress: number,
  openInPlayer?: () => void,
  copyOnFailure?: (url: string) => Promise<string | undefined>,
  elementSeconds = 600,
) {
  const positions: number[] = [];
  const exact: number[] = [];
  let sessions = 0;
  const host = document.createElement("div");
  const released: string[] = [];
  const file = { url: "blob:talk", release: () => released.push("blob:talk") };
  const player = new MediaPlayer(host, audioCard(progress), file, {
    onPosition: (fraction) => {
      exact.push(fraction);
      positions.push(Math.round(fraction * 1000) / 1000);
    },
    onSessionEnd: () => (sessions += 1),
    openInPlayer: openInPlayer && { title: "Files/talk.wav", run: openInPlayer },
    copyOnFailure,
  });
  const media = fakeMedia(player.mediaElement, elementSeconds);
  return { player, host, positions, exact, sessions: () => sessions, media, released };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("MediaPlayer", () => {
  it.each([
    [0.5, 300],
    [1, 0],
    [0, 0],
  ])("a card at progress %s starts at %s s and reports nothing for it", (progress, start) => {
    const t = makePlayer(progress);
    t.media.loaded();
    expect(t.player.mediaElement.currentTime).toBe(start);
    expect(t.positions).toEqual([]);
    expect(t.sessions()).toBe(0);
  });

  it("resumes once the duration is known, even when it comes after the metadata", () => {
    const t = makePlayer(0.25);
    t.media.lateDuration();
    expect(t.player.mediaElement.currentTime).toBe(150);
    expect(t.positions).toEqual([]);
  });

  it("keeps to the card's measured length when the element reports a shorter one", () => {
    const t = makePlayer(0.5, undefined, undefined, 3.99);
    t.media.loaded();
    expect(t.player.mediaElement.currentTime).toBe(300);
    t.player.toggle();
    t.media.playFor(12);
    t.player.mediaElement.dispatchEvent(new Event("ended"));
    expect(t.positions).toEqual([0.52]);
  });

  it("plays a copy when the address given cannot be played, and fails when the copy cannot", async () => {
    const copies: string[] = [];
    const t = makePlayer(0, undefined, async (url) => {
      copies.push(url);
      return "blob:copy";
    });
    t.media.fail();
    await vi.waitFor(() => expect(t.player.mediaElement.getAttribute("src")).toBe("blob:copy"));
    expect(copies).toEqual(["blob:talk"]);
    expect(t.host.querySelector<HTMLElement>(".player-failure")?.hidden).toBe(true);
    t.media.fail();
    expect(t.host.querySelector(".player-failure-text")?.textContent).toBe(playFailureText);
    expect(copies).toHaveLength(1);
  });

  it("pausing after 12 s reports once and ends the stretch; 65 s of playing report at 30 and 60 s", () => {
    const t = makePlayer(0);
    t.media.loaded();
    t.player.toggle();
    t.media.playFor(12);
    t.player.toggle();
    expect(t.positions).toEqual([0.02]);
    expect(t.sessions()).toBe(1);

    const u = makePlayer(0);
    u.media.loaded();
    u.player.toggle();
    for (let second = 0; second < 65; second += 5) u.media.playFor(5);
    expect(u.positions).toEqual([0.05, 0.1]);
    expect(u.sessions()).toBe(0);
  });

  it("a seek while playing reports and keeps the stretch open; while paused it also ends it", () => {
    const t = makePlayer(0);
    t.media.loaded();
    t.player.toggle();
    t.player.mediaElement.currentTime = 120;
    expect(t.positions).toEqual([0.2]);
    expect(t.sessions()).toBe(0);
    t.player.toggle();
    t.player.mediaElement.currentTime = 300;
    expect(t.positions).toEqual([0.2, 0.2, 0.5]);
    expect(t.sessions()).toBe(2);
  });

  it("stores the position the user chose, not the key frame a seek lands on", () => {
    const t = makePlayer(0.5);
    t.media.keyFramesEvery(4);
    t.media.loaded();
    expect(t.player.mediaElement.currentTime).toBe(300);
    t.player.toggle();
    t.player.mediaElement.currentTime = 539; // 0.898 asked, lands at 536
    expect(t.player.mediaElement.currentTime).toBe(536);
    expect(t.positions).toEqual([0.898]);
    expect(t.sessions()).toBe(0);
  });

  it("resumes quietly even when its seek lands on an earlier key frame", () => {
    const t = makePlayer(0.505);
    t.media.keyFramesEvery(4);
    t.media.loaded();
    expect(t.player.mediaElement.currentTime).toBe(300);
    expect(t.positions).toEqual([]);
    expect(t.sessions()).toBe(0);
  });

  it("an element that leaps to its end 0.7 s into playing has not ended: the card keeps where playing got", () => {
    const t = makePlayer(0.1);
    t.media.loaded();
    t.player.toggle();
    t.media.playFor(0.7);
    t.media.end();
    expect(t.positions.at(-1)).toBe(0.101);
    expect(t.positions).not.toContain(1);
    expect(t.player.mediaElement.currentTime).toBeCloseTo(60.7, 3);
    expect(t.sessions()).toBeGreaterThan(0);
    t.player.destroy();
    expect(t.positions).not.toContain(1);
  });

  it("an end reached by playing marks the recording played", () => {
    const t = makePlayer(0.99);
    t.media.loaded();
    t.player.toggle();
    t.media.playFor(5.5);
    t.media.end();
    expect(t.positions.at(-1)).toBe(1);
  });

  it("an end reached by playing is reported as exactly 1 when the element's length is short of the file's in its last digits", () => {
    const t = makePlayer(0.99, undefined, undefined, 600 - 1.2e-9);
    t.media.loaded();
    t.player.toggle();
    t.media.playFor(5.5);
    t.media.end();
    expect(t.exact.at(-1)).toBe(1);
  });

  it("follows a progress changed elsewhere while paused, not while playing", () => {
    const t = makePlayer(0);
    t.media.loaded();
    t.player.setCard(audioCard(0.8));
    expect(t.player.mediaElement.currentTime).toBe(480);
    expect(t.positions).toEqual([]);
    t.player.toggle();
    t.player.setCard(audioCard(0.1));
    expect(t.player.mediaElement.currentTime).toBe(480);
  });

  it("a done card played again and paused stays there when something else of the card changes", () => {
    const t = makePlayer(1);
    t.media.loaded();
    t.player.toggle();
    t.media.playFor(3);
    t.player.toggle();
    t.player.setCard({ ...audioCard(1), title: "Renamed" });
    expect(t.player.mediaElement.currentTime).toBe(3);
    t.player.setCard(audioCard(0));
    expect(t.player.mediaElement.currentTime).toBe(0);
  });

  it("a file it cannot play shows the failure with a way out, and then does nothing", () => {
    const opened = vi.fn();
    const t = makePlayer(0.5, opened);
    t.media.fail();
    expect(t.host.querySelector(".player-failure-text")?.textContent).toBe(playFailureText);
    expect(t.player.mediaElement.hidden).toBe(true);
    expect(t.host.querySelector(".player-wave")).toBeNull();
    const button = t.host.querySelector<HTMLButtonElement>(".player-failure .reader-button");
    expect(button?.textContent).toBe("Open in your player");
    expect(button?.title).toBe("Files/talk.wav");
    button?.click();
    expect(opened).toHaveBeenCalledOnce();
    expect(t.player.toggle()).toBe(false);
    t.player.destroy();
    expect(t.positions).toEqual([]);
    expect(t.sessions()).toBe(0);
  });

  it("is let go once: its position is reported, its stretch ended, its element removed and its file released", () => {
    const t = makePlayer(0);
    t.media.loaded();
    t.player.toggle();
    for (let second = 0; second < 60; second += 5) t.media.playFor(5);
    t.player.destroy();
    t.player.destroy();
    expect(t.positions).toEqual([0.05, 0.1, 0.1]);
    expect(t.sessions()).toBe(1);
    expect(t.host.childElementCount).toBe(0);
    expect(t.released).toEqual(["blob:talk"]);
    expect(t.player.toggle()).toBe(false);
  });
});
