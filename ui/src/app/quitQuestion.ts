// Quitting while what waits to be saved could not be kept aside either would lose it (the
// notice board says so): the quit key, and a close that would end the application, ask first.
// The tray's Quit and a termination signal do not ask: nobody is there to answer them.
import { FocusTrap, bindModalInput, createKeyButton } from "../controls";
import { element, takeFocusFrom } from "../controls/element";
import { productName } from "../model/identity";

export const quitQuestionTitle = `Quit ${productName}?`;
export const quitQuestionText =
  "Some of your changes could neither be saved nor kept aside for the next start. If you quit now, they will be lost.";
export const quitAnywayLabel = "Quit anyway";
export const keepOpenLabel = `Keep ${productName} open`;

/** What tells whether quitting now would lose what waits. */
export interface WaitingWrites {
  /** How many things wait to be saved. */
  readonly size: number;
}
export interface KeptAsideState {
  /** Whether everything that waits is kept aside for the next start. */
  readonly kept: boolean;
}

/** Whether quitting now would lose something: it waits, and could not be kept aside. */
export function quitWouldLose(waiting: WaitingWrites, keptAside?: KeptAsideState): boolean {
  return waiting.size > 0 && keptAside?.kept === false;
}

export class QuitQuestion {
  readonly element = element("div", "welcome-veil quit-question");
  private asking: Promise<boolean> | undefined;
  private answer: ((quit: boolean) => void) | undefined;
  private readonly keep = createKeyButton({
    label: keepOpenLabel,
    size: "card",
    onClick: () => this.close(false),
  });
  /** Tab goes between the two answers only, and the focus goes back where it was. */
  private readonly focusTrap = new FocusTrap(this.element);

  constructor(
    root: HTMLElement,
    private readonly wouldLose: () => boolean,
    /** Shows the window the question is in (it may be hidden while cards are out). */
    private readonly showWindow: () => Promise<void> = async () => {},
  ) {
    this.element.hidden = true;
    this.element.setAttribute("role", "alertdialog");
    this.element.setAttribute("aria-modal", "true");
    this.element.setAttribute("aria-label", quitQuestionTitle);
    const panel = element("div", "welcome-veil-panel");
    panel.tabIndex = -1;
    const actions = element("div", "welcome-veil-actions");
    actions.append(
      this.keep,
      createKeyButton({ label: quitAnywayLabel, size: "card", onClick: () => this.close(true) }),
    );
    panel.append(
      element("h2", "welcome-veil-title", quitQuestionTitle),
      element("p", "welcome-veil-line", quitQuestionText),
      actions,
    );
    this.element.append(panel);
    root.append(this.element);
    bindModalInput(
      this.element,
      () => this.isOpen(),
      () => this.close(false),
    );
  }

  isOpen(): boolean {
    return !this.element.hidden;
  }

  /**
   * Whether the application may end now: at once when nothing would be lost, else once the
   * user answers (one question at a time, however often it is asked meanwhile).
   */
  mayQuit(): Promise<boolean> {
    if (!this.wouldLose()) return Promise.resolve(true);
    this.asking ??= this.ask().finally(() => (this.asking = undefined));
    return this.asking;
  }

  private async ask(): Promise<boolean> {
    await this.showWindow().catch((error: unknown) =>
      console.error("The window of the question could not be shown:", error),
    );
    const answered = new Promise<boolean>((settle) => (this.answer = settle));
    takeFocusFrom(this.element);
    this.element.hidden = false;
    this.focusTrap.open(this.keep);
    return answered;
  }

  private close(quit: boolean): void {
    if (!this.isOpen()) return;
    this.focusTrap.close();
    this.element.hidden = true;
    this.answer?.(quit);
    this.answer = undefined;
  }
}
