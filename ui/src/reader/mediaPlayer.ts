// The media player of an audio or video card: the system's media element, for audio a
// waveform that shows how far the card is done and seeks on a click, and a failure box with
// a way out. It resumes at the card's progress, reports its position while it plays and
// whenever it stops, and tells when a listening or watching stretch ends.
import { WaveformStrip } from "../canvas/near/waveformStrip";
import type { PlayableSource } from "../canvas/contentPorts";
import type { Card } from "../model/card";
import { positionReportIntervalMs } from "../model/constants";
import { cardProgress, isCardDone } from "../model/progress";
import { el } from "./dom";

export const playFailureText = "Pellory couldn't play this file.";

/** A progress this close to the played point is already there: no seek. */
const followTolerance = 0.001;
/** A seek to this near where the player itself asked to go is its own (seconds). */
const ownSeekToleranceS = 0.5;
/**
 * Seconds of slack in telling a true end: an end this far before the recording's known
 * length is none, and playing is never taken to have gone further than the time it played
 * plus this since the last position it surely had.
 */
const endSlackS = 1;

export interface MediaPlayerHooks {
  onPosition(fraction: number): void;
  onSessionEnd(): void;
  /** Opens the file in the system's player; absent when the file has no path on disk. */
  openInPlayer?: { title: string; run(): void };
  /** An address of a copy the element may play when it cannot play the address given. */
  copyOnFailure?(url: string): Promise<string | undefined>;
}

const noBars: readonly number[] = [];

export class MediaPlayer {
  readonly element: HTMLDivElement;
  private readonly media: HTMLMediaElement;
  private readonly failure = el("div", "player-failure");
  private wave: WaveformStrip | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  private failed = false;
  private destroyed = false;
  /** The copy being played instead of the address given; revoked when let go. */
  private copyUrl: string | null = null;
  private triedCopy = false;
  /** The player has started where the card's progress stands. */
  private resumed = false;
  private readonly url: string;
  private readonly file: PlayableSource;
  /** Where the player itself last seeked to (resuming, following the card): that seek reports nothing. */
  private ownSeekTarget: number | null = null;
  /** The position of the seek under way, as it was asked for, and whether the player asked. */
  private seekChoice: { time: number; own: boolean } | null = null;
  /** The last position playing surely had, and when (by the clock, ms). */
  private sure: { time: number; at: number } | null = null;

  constructor(
    host: HTMLElement,
    private card: Card,
    file: PlayableSource,
    private readonly hooks: MediaPlayerHooks,
  ) {
    const video = card.type === "video";
    this.element = el("div", `player ${video ? "is-video" : "is-audio"}`);
    if (!video) {
      this.wave = new WaveformStrip("player-wave", (fraction) => this.seekTo(fraction));
      this.element.append(this.wave.element);
    }
    this.media = el(video ? "video" : "audio", "player-media");
    this.media.controls = true;
    // Audio loads on: with only its first pages loaded this engine guesses an Ogg stream's
    // length from them (a few seconds of a ten-minute file), clamps seeks to the guess and
    // ends there; loading on lets it read the length from the end of the file. Video keeps
    // to its metadata, which its containers state in full, and holds less while it plays.
    this.media.preload = video ? "metadata" : "auto";
    this.failure.hidden = true;
    this.element.append(this.media, this.failure);
    host.append(this.element);
    this.listen();
    this.file = file;
    this.url = file.url;
    this.media.src = file.url;
  }

  /**
   * The recording's length: the longer of the element's figure and the one the card was
   * measured by from the file. Some media engines take an Ogg stream's length from its first
   * pages and end it early; the card's figure then keeps the played share true.
   */
  get duration(): number | undefined {
    const measured = this.card.estimate;
    const known =
      measured.kind === "derived" && measured.basis.measure === "duration"
        ? measured.basis.seconds
        : 0;
    const element = Number.isFinite(this.media.duration) ? this.media.duration : 0;
    if (element <= 0) return undefined; // nothing can be played or sought before the metadata
    return Math.max(element, known);
  }

  /** The played share of the recording, or nothing while its duration is unknown. */
  get playedFraction(): number | undefined {
    return this.fractionAt(this.playedTime());
  }

  get mediaElement(): HTMLMediaElement {
    return this.media;
  }

  toggle(): boolean {
    if (this.failed || this.destroyed) return false;
    if (this.media.paused) void this.media.play()?.catch(() => undefined);
    else this.media.pause();
    return true;
  }

  /**
   * Follows the card. Only a change of its progress made elsewhere moves a paused playback: a
   * change of anything else (a note, its title) leaves it where the user has it, also when that
   * differs from the progress, as it does while a done card is played again.
   */
  setCard(card: Card): void {
    const before = cardProgress(this.card);
    this.card = card;
    if (!this.media.paused || this.failed) return;
    const progress = cardProgress(card);
    this.wave?.set(card.waveform ?? noBars, progress);
    if (progress === before) return;
    const played = this.playedFraction;
    if (played !== undefined && Math.abs(progress - played) > followTolerance) {
      this.seekQuietly(progress * this.duration!);
    }
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.stopTimer();
    if (!this.failed) {
      this.report();
      this.hooks.onSessionEnd();
    }
    this.media.pause();
    this.media.removeAttribute("src");
    this.media.load();
    this.wave?.dispose();
    this.element.remove();
    if (this.copyUrl !== null) URL.revokeObjectURL(this.copyUrl);
    this.file.release();
  }

  private listen(): void {
    const media = this.media;
    // Some recordings learn their duration only after their metadata: the first finite one counts.
    media.addEventListener("loadedmetadata", () => this.resume());
    media.addEventListener("durationchange", () => this.resume());
    media.addEventListener("timeupdate", () => {
      if (this.sure === null || media.currentTime <= this.reachable(this.sure)) {
        this.markSure(media.currentTime);
      }
      const played = this.playedFraction;
      if (played !== undefined) this.wave?.setFraction(played);
    });
    media.addEventListener("play", () => {
      this.markSure(media.currentTime);
      this.stopTimer();
      this.timer = setInterval(() => this.report(), positionReportIntervalMs);
    });
    // While seeking, the element's time is the one asked for; where the engine lands may
    // differ by a key frame, and the position stored is the one the user chose.
    media.addEventListener("seeking", () => {
      const time = media.currentTime;
      const own = this.ownSeekTarget;
      this.ownSeekTarget = null;
      this.seekChoice = { time, own: own !== null && Math.abs(time - own) < ownSeekToleranceS };
      this.markSure(time);
    });
    media.addEventListener("seeked", () => {
      const choice = this.seekChoice ?? { time: media.currentTime, own: false };
      this.seekChoice = null;
      this.markSure(media.currentTime);
      if (this.destroyed || choice.own) return;
      this.reportAt(choice.time);
      if (media.paused) this.hooks.onSessionEnd();
    });
    const stopped = () => {
      if (this.destroyed) return;
      this.stopTimer();
      this.report();
      this.hooks.onSessionEnd();
    };
    media.addEventListener("pause", stopped);
    media.addEventListener("ended", () => {
      const reached = this.playedTime();
      const duration = this.duration;
      // An engine that lost its way in the file may end long before the recording does: that
      // is no end, and the card is not done. The element goes back to where playing got.
      if (!this.destroyed && duration !== undefined && reached < duration - endSlackS) {
        if (Math.abs(media.currentTime - reached) > ownSeekToleranceS) this.seekQuietly(reached);
      }
      stopped();
    });
    media.addEventListener("error", () => {
      if (!this.destroyed && media.getAttribute("src") !== null) void this.failOrCopy();
    });
  }

  /** Starts where the card's progress stands; a card not begun or done starts at the beginning. */
  private resume(): void {
    const duration = this.duration;
    const progress = cardProgress(this.card);
    this.wave?.set(this.card.waveform ?? noBars, progress);
    if (this.resumed || duration === undefined) return;
    this.resumed = true;
    if (progress > 0 && !isCardDone(this.card)) this.seekQuietly(progress * duration);
  }

  private seekTo(fraction: number): void {
    const duration = this.duration;
    if (duration !== undefined) this.media.currentTime = fraction * duration;
  }

  private seekQuietly(time: number): void {
    this.ownSeekTarget = time;
    this.media.currentTime = time;
  }

  private markSure(time: number): void {
    this.sure = { time, at: Date.now() };
  }

  /** The furthest playing can have taken the position since it surely stood at `sure`. */
  private reachable(sure: { time: number; at: number }): number {
    const rate = Math.max(1, this.media.playbackRate || 1);
    return sure.time + ((Date.now() - sure.at) / 1000) * rate + endSlackS;
  }

  /**
   * Where playing has got to: the element's time, unless that has leapt further than playing
   * could take it (an engine that ends early puts it at the end at once).
   */
  private playedTime(): number {
    const time = this.media.currentTime;
    const sure = this.sure;
    return sure === null || time <= this.reachable(sure) ? time : sure.time;
  }

  private fractionAt(time: number): number | undefined {
    const duration = this.duration;
    return duration === undefined ? undefined : Math.min(1, time / duration);
  }

  private report(): void {
    const time = this.playedTime();
    this.reportAt(this.playedToEnd(time) ? (this.duration as number) : time);
  }

  /**
   * Whether playing reached the recording's end: it is then reported as played whole, though
   * the element's measure of its length may differ from the file's in the last digits.
   */
  private playedToEnd(time: number): boolean {
    const duration = this.duration;
    return this.media.ended && duration !== undefined && time >= duration - endSlackS;
  }

  private reportAt(time: number): void {
    const fraction = this.fractionAt(time);
    if (fraction !== undefined) this.hooks.onPosition(fraction);
  }

  private stopTimer(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  /** Tries a copy once before giving up. */
  private async failOrCopy(): Promise<void> {
    const copy = this.hooks.copyOnFailure;
    if (this.triedCopy || copy === undefined) {
      this.fail();
      return;
    }
    this.triedCopy = true;
    const url = await copy(this.url);
    if (this.destroyed) {
      if (url !== undefined) URL.revokeObjectURL(url);
      return;
    }
    if (url === undefined) {
      this.fail();
      return;
    }
    this.copyUrl = url;
    this.resumed = false;
    this.media.src = url;
  }

  private fail(): void {
    this.failed = true;
    this.stopTimer();
    this.wave?.dispose();
    this.wave?.element.remove();
    this.wave = null;
    this.media.hidden = true;
    this.failure.replaceChildren(el("p", "player-failure-text", playFailureText));
    const open = this.hooks.openInPlayer;
    if (open !== undefined) {
      const button = el("button", "reader-button", "Open in your player");
      button.type = "button";
      button.title = open.title;
      button.addEventListener("click", () => open.run());
      this.failure.append(button);
    }
    this.failure.hidden = false;
  }
}
