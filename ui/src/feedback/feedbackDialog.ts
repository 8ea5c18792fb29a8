// The "Send feedback" dialog over the stage: the user picks a kind, writes a message and may
// leave an address for a reply. The kind and the address stay for the page's life; the message
// goes with each closing. A build with nowhere to send feedback says so as the dialog opens,
// before anything is written, and offers no form.
import {
  FocusTrap,
  SwitchControl,
  bindModalInput,
  createKeyButton,
  type SwitchHandle,
} from "../controls";
import {
  feedbackMessageLimit,
  type FeedbackCategory,
  type FeedbackDiagnostics,
  type FeedbackFields,
} from "./sendFeedback";

/** What the dialog asks of the start-up code. */
export interface FeedbackDialogHooks {
  send(fields: FeedbackFields): Promise<void>;
  /** Read at the moment of sending. */
  diagnostics(): FeedbackDiagnostics;
  /** Why feedback cannot be sent at all (a build without a service); nothing when it can. */
  off?: string;
}

export const feedbackKinds: readonly {
  value: FeedbackCategory;
  label: string;
  placeholder: string;
}[] = Object.freeze([
  { value: "bug", label: "Bug", placeholder: "What happened?" },
  { value: "idea", label: "Idea", placeholder: "What would you like Pellory to do?" },
  { value: "other", label: "Other", placeholder: "What would you like to share?" },
]);

export const emptyMessageNote = "Write a message before sending.";

/** The form's controls that a send disables and a failure enables again. */
interface Form {
  message: HTMLTextAreaElement;
  email: HTMLInputElement;
  note: HTMLParagraphElement;
  buttons: HTMLButtonElement[];
}

function placeholderOf(category: FeedbackCategory): string {
  return feedbackKinds.find((kind) => kind.value === category)?.placeholder ?? "";
}

function textOf(tag: "h2" | "p", className: string, text: string): HTMLElement {
  const element = document.createElement(tag);
  element.className = className;
  element.textContent = text;
  return element;
}

function flatButton(text: string, onClick: () => void): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "flat";
  button.textContent = text;
  button.addEventListener("click", onClick);
  return button;
}

function smallKey(text: string, onClick: () => void, primary: boolean): HTMLButtonElement {
  return createKeyButton({
    title: text,
    label: text,
    size: "card",
    ...(primary ? { kind: "primary" as const } : {}),
    onClick: () => onClick(),
  });
}

function actionsRow(...buttons: HTMLButtonElement[]): HTMLDivElement {
  const row = document.createElement("div");
  row.className = "feedback-actions";
  row.append(...buttons);
  return row;
}

export class FeedbackDialog {
  readonly element: HTMLDivElement;
  readonly panel: HTMLDivElement;
  category: FeedbackCategory = "bug";
  replyEmail = "";
  private sending = false;
  private form: Form | undefined;
  private readonly focusTrap: FocusTrap;

  constructor(
    root: HTMLElement,
    readonly hooks: FeedbackDialogHooks,
  ) {
    this.element = document.createElement("div");
    this.element.className = "feedback";
    this.element.hidden = true;
    this.element.setAttribute("role", "dialog");
    this.element.setAttribute("aria-modal", "true");
    this.panel = document.createElement("div");
    this.panel.className = "feedback-panel";
    this.element.append(this.panel);
    root.append(this.element);
    this.focusTrap = new FocusTrap(this.panel);
    // While open, no key reaches the rest of the application; Escape closes unless sending.
    bindModalInput(
      this.element,
      () => this.isOpen,
      () => {
        if (!this.sending) this.close();
      },
    );
  }

  get isOpen(): boolean {
    return !this.element.hidden;
  }

  /** True while a send is in flight: the dialog then stays open and ignores another send. */
  get busy(): boolean {
    return this.sending;
  }

  open(): void {
    if (this.isOpen) return;
    this.element.hidden = false;
    this.focusTrap.open();
    if (this.hooks.off === undefined) this.renderForm();
    else this.renderOff(this.hooks.off);
  }

  close(): void {
    this.element.hidden = true;
    this.sending = false;
    this.focusTrap.close();
  }

  toggle(): void {
    if (this.isOpen) this.close();
    else this.open();
  }

  renderForm(): void {
    const message = document.createElement("textarea");
    message.className = "feedback-message";
    message.rows = 5;
    message.maxLength = feedbackMessageLimit;
    message.placeholder = placeholderOf(this.category);
    message.setAttribute("aria-label", "Your feedback");
    message.addEventListener("keydown", (event) => {
      if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        void this.send();
      }
    });
    const kinds: SwitchHandle<FeedbackCategory> = SwitchControl<FeedbackCategory>({
      name: "What kind of feedback",
      size: "panel",
      choices: feedbackKinds.map(({ value, label }) => ({ value, label })),
      value: this.category,
      onChoose: (category) => {
        this.category = category;
        kinds.set(category);
        message.placeholder = placeholderOf(category);
      },
    });
    kinds.element.classList.add("feedback-kinds");
    const email = document.createElement("input");
    email.type = "email";
    email.className = "settings-field settings-field-wide feedback-email";
    email.placeholder = "Your email (optional, for a reply)";
    email.setAttribute("aria-label", "Email for a reply");
    email.autocomplete = "email";
    email.value = this.replyEmail;
    const note = textOf("p", "feedback-note", "") as HTMLParagraphElement;
    note.hidden = true;
    const cancel = flatButton("Cancel", () => this.close());
    const send = smallKey("Send", () => void this.send(), true);
    this.form = { message, email, note, buttons: [cancel, send] };
    this.panel.replaceChildren(
      textOf("h2", "feedback-title", "Send feedback"),
      kinds.element,
      message,
      email,
      note,
      actionsRow(cancel, send),
    );
    message.focus();
  }

  /** The dialog of a build that sends no feedback: why, and a way out, with no form to fill. */
  renderOff(why: string): void {
    this.form = undefined;
    const close = smallKey("Close", () => this.close(), false);
    this.panel.replaceChildren(
      textOf("h2", "feedback-title", "Send feedback"),
      textOf("p", "feedback-off", why),
      actionsRow(close),
    );
    close.focus();
  }

  renderSent(): void {
    this.form = undefined;
    const close = smallKey("Close", () => this.close(), false);
    this.panel.replaceChildren(
      textOf("h2", "feedback-title", "Feedback sent"),
      actionsRow(
        flatButton("Send another", () => this.renderForm()),
        close,
      ),
    );
    close.focus();
  }

  /** Sends the form's message; its outcome lands only in the form it was sent from. */
  private async send(): Promise<void> {
    const form = this.form;
    if (form === undefined || this.sending) return;
    const message = form.message.value.trim();
    if (message === "") {
      this.showNote(form, emptyMessageNote);
      form.message.focus();
      return;
    }
    this.sending = true;
    this.replyEmail = form.email.value.trim();
    setFormEnabled(form, false);
    form.note.hidden = true;
    try {
      await this.hooks.send({
        category: this.category,
        message,
        replyEmail: this.replyEmail,
        diagnostics: this.hooks.diagnostics(),
      });
    } catch (error) {
      if (this.form !== form) return;
      this.sending = false;
      setFormEnabled(form, true);
      this.showNote(form, error instanceof Error ? error.message : String(error));
      // Disabling the field during the send took the focus from it; the message is where the
      // user goes on, and Control-Enter sends again from there.
      form.message.focus();
      return;
    }
    if (this.form !== form) return;
    this.sending = false;
    this.renderSent();
  }

  private showNote(form: Form, text: string): void {
    form.note.textContent = text;
    form.note.hidden = false;
  }
}

function setFormEnabled(form: Form, enabled: boolean): void {
  for (const control of [form.message, form.email, ...form.buttons]) control.disabled = !enabled;
}
