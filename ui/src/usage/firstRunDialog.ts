// The first-run question: whether to share the weekly usage summary. It covers the stage
// until answered; there is no other way out, and no key reaches the page behind it.
import { FocusTrap, createKeyButton } from "../controls";
import { productName } from "../model/identity";
import { eulaPageUrl, privacyPageUrl, termsPageUrl } from "../model/constants";
import { openExternalUrl } from "../shell";
import { usageSummaryList, type UsageReport } from "./usageReport";
import { element } from "../controls/element";

export interface FirstRunHooks {
  /** This week's summary as it would be sent, or nothing. */
  example(): UsageReport | undefined;
  answer(share: boolean): void;
}

export const firstRunTitle = `Welcome to ${productName}`;

const firstRunLines = [
  `If you opt in, ${productName} sends a weekly summary to help us understand which features people use and where to improve. It includes details like which features you tried, how many cards you added, and how much progress you logged.`,
  "The summary contains no personal information. It excludes card titles, notes, anything you write, and personal or device identifiers.",
  "You can change your choice anytime in Settings.",
];

function pageLink(text: string, address: string): HTMLButtonElement {
  const link = element("button", "first-run-link", text);
  link.type = "button";
  link.title = `Opens ${address} in your browser`;
  link.addEventListener("click", () => {
    openExternalUrl(address).catch((error: unknown) => console.error(error));
  });
  return link;
}

function termsLine(): HTMLParagraphElement {
  const line = element("p", "first-run-terms");
  line.append(
    "By continuing, you agree to the ",
    pageLink("Terms of Service", termsPageUrl),
    ", the ",
    pageLink("License Agreement", eulaPageUrl),
    " and the ",
    pageLink("Privacy Policy", privacyPageUrl),
    ".",
  );
  return line;
}

function examplePart(report: UsageReport): HTMLDetailsElement {
  const details = element("details", "first-run-sent");
  details.append(element("summary", "", "Preview this week's summary"), usageSummaryList(report));
  return details;
}

/** Shows the question over `root`; it goes away only with an answer. */
export function showFirstRunDialog(root: HTMLElement, hooks: FirstRunHooks): HTMLElement {
  const veil = element("div", "welcome-veil first-run");
  veil.setAttribute("role", "dialog");
  veil.setAttribute("aria-modal", "true");
  veil.setAttribute("aria-label", firstRunTitle);
  const panel = element("div", "welcome-veil-panel");
  panel.tabIndex = -1;
  panel.append(
    element("h2", "welcome-veil-title", firstRunTitle),
    element("p", "first-run-question", "Share anonymous usage data?"),
    ...firstRunLines.map((text) => element("p", "welcome-veil-line", text)),
  );
  const report = hooks.example();
  if (report !== undefined) panel.append(examplePart(report));

  const stopOutside = (event: KeyboardEvent) => {
    if (veil.contains(event.target as Node)) return;
    event.preventDefault();
    event.stopPropagation();
  };
  const stopInside = (event: Event) => event.stopPropagation();
  const keyEvents = ["keydown", "keyup", "keypress"] as const;
  for (const type of keyEvents) {
    window.addEventListener(type, stopOutside, true);
    veil.addEventListener(type, stopInside);
  }
  const focusTrap = new FocusTrap(veil);
  const answer = (share: boolean) => {
    for (const type of keyEvents) window.removeEventListener(type, stopOutside, true);
    focusTrap.close();
    veil.remove();
    hooks.answer(share);
  };
  const actions = element("div", "welcome-veil-actions first-run-actions");
  actions.append(
    createKeyButton({ label: "Don't share", size: "card", onClick: () => answer(false) }),
    createKeyButton({ label: "Share usage data", size: "card", onClick: () => answer(true) }),
  );
  panel.append(actions, termsLine());
  veil.append(panel);
  root.append(veil);
  focusTrap.open(panel);
  return veil;
}
