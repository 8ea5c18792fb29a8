// Values shared by the canvas, the importers and the progress view, kept in one
// place so that a threshold has the same meaning wherever it is read.
import type { LinkType } from "./card";

/** The smallest hours any card gets: five minutes. */
export const minCardHours = 1 / 12;

/** Camera zoom bounds, in pixels per canvas unit. */
export const minZoom = 1.5;
export const maxZoom = 1200;

/** On-screen card area (square pixels) from which a card is drawn at each detail level. */
export const detailAreaThresholds = Object.freeze({ mid: 2500, summary: 32400, near: 90000 });

/** On-screen length (pixels) that a card's shorter side must also reach for a level. */
export const detailSideThresholds = Object.freeze({ summary: 100, near: 200 });

/** Fraction of the thresholds a card must pass before its detail level changes. */
export const detailHysteresis = 0.2;

/** Longest camera flight, in milliseconds. */
export const maxFlightMs = 1100;

/** Fraction of the view kept free on each side when the camera fits cards into view. */
export const fitMargin = 0.18;

/** Provisional hours of a card before its material is measured, by link or title kind. */
export const defaultKindHours: Readonly<Record<LinkType, number>> = Object.freeze({
  book: 8,
  film: 2,
  series: 12,
  playlist: 6,
  podcast: 6,
  video: 0.5,
  article: 0.25,
  unknown: 0.25,
});

/** Smallest factor by which one drag may resize an ink label. */
export const minLabelScale = 0.1;

/** Smallest on-screen stroke width of an ink arrow, in pixels. */
export const minArrowWidthPx = 1.8;

/** Factor by which the thinner and thicker commands change an arrow's width. */
export const arrowWidthStep = 1.4;

/** Share of a card's shorter on-screen side that an arrow keeps free from the card. */
export const arrowGapFactor = 0.5;

/** On-screen width, at the fitted zoom, of the arrows between ordered plan items. */
export const planArrowWidthPx = 2.5;

/** Sample rate in hertz at which audio is decoded for its waveform. */
export const waveformSampleRate = 4000;

/** Longest audio, in seconds, that gets a waveform: decoding more costs too much memory. */
export const waveformMaxSeconds = 10800;

/** Bars in an audio card's waveform. */
export const waveformBars = 480;

/** Fraction of a video's length at which its cover frame is taken. */
export const coverSeekFraction = 0.1;

/** Largest height in pixels of a document's first-page preview. */
export const previewMaxHeight = 1920;

/** Largest side in pixels of a rendered PDF page. */
export const maxPdfCanvasPx = 2400;

/** Distance, in screen heights, within which a book's chapters are laid out ahead. */
export const mountAheadScreens = 1.5;

/** Wait for a media file's metadata, in milliseconds. */
export const mediaLoadTimeoutMs = 15000;

/** Interval at which a playing media position is saved, in milliseconds. */
export const positionReportIntervalMs = 30000;

/** Quiet time after scrolling before a reading position counts as settled, in milliseconds. */
export const settleDelayMs = 1500;

/** Time a copy button shows that it copied, in milliseconds. */
export const copiedNoticeMs = 1500;

/** Time after a card's creation within which its progress sets the starting level only. */
export const newCardGraceMs = 900000;

/** Candidate steps of the hour scale in the progress view. */
export const tickSteps: readonly number[] = Object.freeze([1, 5, 10, 50, 100, 500, 1000]);

/** Factor applied to colour saturation in the progress view. */
export const saturationScale = 0.7;

/** Month spans offered by the progress view. */
export const monthSpans: readonly number[] = Object.freeze([3, 6, 12]);

/** The maker's web site, home of the legal pages. */
export const makerSiteUrl = "https://pellory.app";
export const privacyPageUrl = `${makerSiteUrl}/privacy`;
export const termsPageUrl = `${makerSiteUrl}/terms`;
export const eulaPageUrl = `${makerSiteUrl}/eula`;
