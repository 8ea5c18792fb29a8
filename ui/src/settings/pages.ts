// The settings pages other than AI agents: General, Time estimates, Appearance, Keyboard and
// About. Each builds its rows from the current settings; every control writes one field.
import { productName } from "../model/identity";
import { modifierKeyName } from "../controls/shortcutText";
import { shortcutGroups } from "../input/shortcutSheet";
import { groupOutlineStyles, type GroupOutlineStyle } from "../model/groupOutline";
import { keepFocusOnPress } from "../controls";
import { formatDuration } from "../model/labels";
import { eulaPageUrl, privacyPageUrl, termsPageUrl } from "../model/constants";
import {
  clampRate,
  hoursForBasis,
  playbackSpeeds,
  presetOfRates,
  rateBounds,
  readingPresets,
  type RateKey,
  type ReadingRates,
} from "../model/rates";
import { clampNowLimit, nowLimitRange, type Settings, type ThemeMode } from "../model/settings";
import { outlinePreview } from "./outlinePreview";
import {
  flatButton,
  linkButton,
  note,
  numberField,
  sectionHeading,
  settingsRow,
  settingsSwitch,
  valueText,
} from "./rows";
import { updateStatusText, type UpdateState } from "./updateState";
import { usageRow, type UsagePreview } from "./usageRow";
import { madeOnce } from "../model/madeOnce";

/** The version this build shows; kept equal to the package's version. */
export const appVersion = "0.4.3";
/** The data format this build writes. */
export const dataFormatVersion = 2;

export interface DataFolderInfo {
  location: string;
  reveal?(): void;
  change?(): void;
}

/** What the pages read and call; the panel passes its own update, which redraws. */
export interface PageContext {
  settings: Settings;
  update(patch: Partial<Settings>): void;
  dataFolder: DataFolderInfo | undefined;
  /** The usage reporter, only while it runs. */
  usage: UsagePreview | undefined;
  appUpdate: UpdateState;
  checkForUpdates(): void;
  installUpdate(): void;
  showNotices(): void;
}

export function generalPage(ctx: PageContext): HTMLElement[] {
  const folder = ctx.dataFolder;
  const folderControls: HTMLElement[] = [
    valueText(folder?.location ?? "Browser storage (development only)"),
  ];
  if (folder?.reveal) folderControls.push(flatButton("Open folder", folder.reveal));
  if (folder?.change) folderControls.push(flatButton("Change location…", folder.change));
  const limit = ctx.settings.nowLimit;
  return [
    settingsRow({
      label: "Data folder",
      descriptions: [
        `${productName} stores each canvas and its contents in a separate folder here. To back up all your canvases, copy the entire data folder.`,
        `${productName} doesn't sync your data. If you use a synced folder, open ${productName} on only one computer at a time.`,
      ],
      controls: folderControls,
    }),
    settingsRow({
      label: "Focus card limit",
      descriptions: [
        "Set the maximum number of cards in Focus. When Focus is full, remove a card from Focus or raise the limit to add another.",
      ],
      controls: [
        numberField({
          name: "Focus card limit",
          min: nowLimitRange.min,
          max: nowLimitRange.max,
          step: 1,
          value: limit,
          unit: "cards",
          onChange: (value) => ctx.update({ nowLimit: clampNowLimit(value, limit) }),
        }),
      ],
    }),
    ...(ctx.usage ? [usageRow(ctx.usage, ctx.settings, ctx.update)] : []),
  ];
}

const thousands = madeOnce(() => new Intl.NumberFormat("en-US"));

/** The three examples of the rates: an article, a book and a lecture. */
export function rateExamples(rates: ReadingRates): Record<RateKey, string> {
  const words = 5000;
  const pages = 300;
  const lectureSeconds = 7200;
  const duration = (hours: number) => formatDuration(hours);
  return {
    wordsPerMinute: `At this pace, a ${thousands().format(words)}-word article takes about ${duration(hoursForBasis({ measure: "words", count: words }, rates))}.`,
    minutesPerPage: `At this pace, a ${pages}-page book takes about ${duration(hoursForBasis({ measure: "pages", count: pages }, rates))}.`,
    playbackSpeed: `At this speed, a 2-hour lecture takes about ${duration(hoursForBasis({ measure: "duration", seconds: lectureSeconds }, rates))}.`,
  };
}

function rateRow(
  ctx: PageContext,
  key: "wordsPerMinute" | "minutesPerPage",
  label: string,
  description: string,
  unit: string,
): HTMLElement {
  const rates = ctx.settings.rates;
  const bound = rateBounds[key];
  const example = document.createElement("span");
  example.className = "settings-example";
  example.textContent = rateExamples(rates)[key];
  const field = numberField({
    name: label,
    min: bound.min,
    max: bound.max,
    step: bound.step,
    value: rates[key],
    unit,
    onInput: (value) => {
      const typed = { ...rates, [key]: clampRate(key, value, rates[key]) };
      example.textContent = rateExamples(typed)[key];
    },
    onChange: (value) =>
      ctx.update({ rates: { ...rates, [key]: clampRate(key, value, rates[key]) } }),
  });
  return settingsRow({ label, descriptions: [description], example, controls: [field] });
}

export function estimatesPage(ctx: PageContext): HTMLElement[] {
  const rates = ctx.settings.rates;
  const examples = rateExamples(rates);
  return [
    settingsRow({
      label: "Preset",
      descriptions: ["Choose a reading pace or enter your own values below."],
      controls: [
        settingsSwitch(
          "Preset",
          readingPresets.map((preset) => ({ value: preset.key as string, label: preset.label })),
          presetOfRates(rates)?.key ?? "",
          (key) => {
            const preset = readingPresets.find((p) => p.key === key);
            if (!preset) return;
            const { wordsPerMinute, minutesPerPage } = preset;
            ctx.update({ rates: { ...rates, wordsPerMinute, minutesPerPage } });
          },
        ),
      ],
    }),
    rateRow(
      ctx,
      "wordsPerMinute",
      "Words per minute",
      "Estimates reading time for articles, ebooks, and other text.",
      "words/min",
    ),
    rateRow(
      ctx,
      "minutesPerPage",
      "Minutes per page",
      "Estimates reading time for books and documents when only the page count is available.",
      "min/page",
    ),
    settingsRow({
      label: "Playback speed",
      descriptions: ["Estimates playback time for videos, podcasts, and audio recordings."],
      example: examples.playbackSpeed,
      controls: [
        settingsSwitch(
          "Playback speed",
          playbackSpeeds.map((speed) => ({ value: speed, label: `${speed}×` })),
          rates.playbackSpeed,
          (playbackSpeed) => ctx.update({ rates: { ...rates, playbackSpeed } }),
        ),
      ],
    }),
    note("These settings apply only to new cards."),
  ];
}

const outlineNames: Record<GroupOutlineStyle, string> = { tight: "Wrapped", contour: "Contour" };

function outlineButtons(ctx: PageContext): HTMLElement {
  const group = document.createElement("div");
  group.className = "settings-outlines";
  group.setAttribute("role", "group");
  group.setAttribute("aria-label", "Group outline");
  for (const style of groupOutlineStyles) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "settings-outline";
    const current = ctx.settings.groupOutline === style;
    button.classList.toggle("is-active", current);
    button.setAttribute("aria-pressed", String(current));
    const name = document.createElement("span");
    name.textContent = outlineNames[style];
    button.append(outlinePreview(style), name);
    keepFocusOnPress(button);
    button.addEventListener("click", () => ctx.update({ groupOutline: style }));
    group.append(button);
  }
  return group;
}

export function appearancePage(ctx: PageContext): HTMLElement[] {
  const { theme, systemPointers } = ctx.settings;
  const modes: { value: ThemeMode; label: string }[] = [
    { value: "light", label: "Light" },
    { value: "dark", label: "Dark" },
    { value: "system", label: "System" },
  ];
  return [
    settingsRow({
      label: "Theme",
      descriptions: ["Choose System to follow your computer's appearance."],
      controls: [
        settingsSwitch("Theme", modes, theme.mode, (mode) =>
          ctx.update({ theme: { ...theme, mode } }),
        ),
      ],
    }),
    settingsRow({
      label: "Group outline",
      descriptions: ["Outline the whole group or follow the edges of its cards."],
      controls: [outlineButtons(ctx)],
    }),
    settingsRow({
      label: "Mouse pointer",
      descriptions: [
        `Use ${productName}'s pointers or your system's. System pointers follow the pointer size and color set on your computer.`,
      ],
      controls: [
        settingsSwitch(
          "Mouse pointer",
          [
            { value: false, label: productName },
            { value: true, label: "System" },
          ],
          systemPointers,
          (on) => ctx.update({ systemPointers: on }),
        ),
      ],
    }),
  ];
}

function keysOf(combinations: readonly (readonly string[])[]): HTMLElement[] {
  const modifier = modifierKeyName();
  const shown: HTMLElement[] = [];
  combinations.forEach((keys, i) => {
    if (i > 0) {
      const or = document.createElement("span");
      or.className = "settings-keys-or";
      or.textContent = "or";
      shown.push(or);
    }
    for (const key of keys) {
      const kbd = document.createElement("kbd");
      kbd.className = "settings-kbd";
      kbd.textContent = key === "Mod" ? modifier : key;
      shown.push(kbd);
    }
  });
  return shown;
}

export function keyboardPage(): HTMLElement[] {
  return shortcutGroups.flatMap((group) => [
    sectionHeading(group.title),
    ...group.shortcuts.map((shortcut) =>
      settingsRow({ label: shortcut.does, controls: keysOf(shortcut.keys) }),
    ),
  ]);
}

function aboutBlock(): HTMLElement {
  const about = document.createElement("div");
  about.className = "settings-about";
  const line = (className: string, text: string) => {
    const div = document.createElement("div");
    div.className = className;
    div.textContent = text;
    return div;
  };
  about.append(
    line("settings-about-name", productName),
    line("settings-about-version", `Version ${appVersion} · Data format ${dataFormatVersion}`),
    line("settings-about-line", "Space is time."),
  );
  return about;
}

function updateControls(ctx: PageContext): HTMLElement[] {
  const { kind } = ctx.appUpdate;
  if (kind === "ready") return [flatButton("Restart to update", ctx.installUpdate)];
  if (kind === "off") return [];
  const check = flatButton("Check for updates", ctx.checkForUpdates);
  check.disabled = kind === "checking" || kind === "downloading";
  return [check];
}

export function aboutPage(ctx: PageContext): HTMLElement[] {
  const status = updateStatusText(ctx.appUpdate);
  return [
    aboutBlock(),
    settingsRow({
      label: "Updates",
      descriptions: status === undefined ? [] : [status],
      controls: updateControls(ctx),
    }),
    settingsRow({
      label: "Credits & attributions",
      descriptions: [
        "Film and TV details from Trakt.",
        "Book information from Open Library and Google Books.",
        "Video details from YouTube.",
        `${productName} uses Trakt but is not endorsed or certified by Trakt.`,
        "DM Sans and Patrick Hand are licensed under the SIL Open Font License.",
        "Lucide icons are licensed under the ISC License.",
      ],
    }),
    settingsRow({
      label: "Open-source licenses",
      descriptions: [`${productName} is built with open-source software.`],
      controls: [flatButton("View licenses", ctx.showNotices)],
    }),
    settingsRow({
      label: "Legal",
      controls: [
        linkButton("Privacy policy", privacyPageUrl),
        linkButton("Terms of service", termsPageUrl),
        linkButton("License agreement", eulaPageUrl),
      ],
    }),
  ];
}

/** The embedded notices file, relative to the page. */
export const noticesAddress = "licences/third-party-notices.txt";

/**
 * The open-source notices. The app-local scheme answers a missing file with the index page,
 * so only a plain-text answer counts as the notices.
 */
export async function loadNotices(): Promise<string> {
  const response = await fetch(noticesAddress);
  const type = response.headers.get("content-type") ?? "";
  if (!response.ok || type.includes("html")) throw new Error("no notices file");
  return response.text();
}

export function noticesPage(showAbout: () => void): HTMLElement[] {
  const back = document.createElement("div");
  back.className = "settings-notices-back";
  back.append(flatButton("Back to About", showAbout));
  const text = document.createElement("pre");
  text.className = "settings-notices";
  text.textContent = "Loading…";
  loadNotices().then(
    (notices) => (text.textContent = notices),
    () => (text.textContent = "Couldn't load the licenses."),
  );
  return [back, text];
}
