// The data-folder dialog of the main window: at start it settles a folder the host reports as
// missing or unreadable; from the settings it carries a change of place through the picker, a
// confirmation and the switch or move with its progress, then restarts; and it says once when
// an old folder could not be removed after a move.
import { FocusTrap, bindModalInput, createKeyButton } from "../controls";
import { productName } from "../model/identity";
import type { ApplyChoice } from "../shell";
import { manifestPath } from "../storage/manifest";
import type { Choice } from "./dataFolderChoice";
import type { DataFolderStatus, FolderSettler } from "./dataFolderStorage";

/** What the dialog asks of the host and of the page; the start-up code binds them. */
export interface DataFolderDialogHooks {
  status(): Promise<DataFolderStatus>;
  choose(): Promise<Choice>;
  apply(how: ApplyChoice): Promise<DataFolderStatus>;
  useDefault(): Promise<DataFolderStatus>;
  restart(): Promise<void>;
  /** The sentence that refuses a folder by its manifest's text, or nothing. */
  refusal(manifest: string): string | undefined;
  /** Stops the page's writes to the data folder, once they have landed. */
  suspend(): Promise<void>;
  resume(): void;
}

/** A line of a screen: text (one paragraph a line) or a path shown in its own box. */
export type ScreenLine = string | { path: string };

export interface ScreenAction {
  text: string;
  style: "primary" | "plain" | "flat";
  run(): void;
}

export interface Screen {
  title: string;
  lines: ScreenLine[];
  note?: string;
  /** Buttons, or the progress paragraph while work runs. */
  actions: ScreenAction[] | "progress";
  dismiss?: () => void;
}

export type RunKind = "move" | "switch";

export const inDocumentsStillBadNote = `${productName} couldn't open the folder in Documents.`;
export const stillMissingNote = `${productName} still can't find the folder.`;

type Done = (status: DataFolderStatus) => void;

/** The message of a failure: an error's message, or the value written as text. */
function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function paragraph(className: string, text: string): HTMLParagraphElement {
  const p = document.createElement("p");
  p.className = className;
  p.textContent = text;
  return p;
}

function flatButton(text: string): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "flat";
  button.textContent = text;
  return button;
}

function actionButton(action: ScreenAction): HTMLButtonElement {
  if (action.style === "flat") return flatButton(action.text);
  return createKeyButton({
    label: action.text,
    title: action.text,
    size: "card",
    ...(action.style === "primary" ? { kind: "primary" as const } : {}),
  });
}

export class DataFolderDialog implements FolderSettler {
  readonly element: HTMLDivElement;
  readonly panel: HTMLDivElement;
  private dismiss: (() => void) | undefined;
  private progress: HTMLParagraphElement | undefined;
  /** Set while a start screen's command runs, so a second press does not start another. */
  private busy = false;
  private readonly focusTrap: FocusTrap;

  constructor(
    parent: HTMLElement,
    private readonly hooks: DataFolderDialogHooks,
  ) {
    this.element = document.createElement("div");
    this.element.className = "data-folder";
    this.element.hidden = true;
    this.element.setAttribute("role", "dialog");
    this.element.setAttribute("aria-modal", "true");
    this.panel = document.createElement("div");
    this.panel.className = "data-folder-panel";
    this.panel.tabIndex = -1;
    this.element.append(this.panel);
    parent.append(this.element);
    this.focusTrap = new FocusTrap(this.element);
    // While open, keys stay inside the dialog and no other handler of the window sees them.
    bindModalInput(
      this.element,
      () => this.isOpen,
      () => this.dismiss?.(),
    );
  }

  get isOpen(): boolean {
    return !this.element.hidden;
  }

  // Start-up ---------------------------------------------------------------------------------

  settle(status: DataFolderStatus): Promise<DataFolderStatus> {
    return new Promise((resolve) =>
      this.askAtStart(status, (settled) => {
        this.close();
        resolve(settled);
      }),
    );
  }

  askAtStart(status: DataFolderStatus, done: Done, note?: string): void {
    const again = (next?: string) => this.askAtStart(status, done, next);
    const useDefault: ScreenAction = {
      text: "Use the folder in Documents",
      style: "flat",
      run: () =>
        this.startCommand(again, async () => {
          const answer = await this.hooks.useDefault();
          if (answer.problem !== null) again(inDocumentsStillBadNote);
          else done(answer);
        }),
    };
    const choose = (style: ScreenAction["style"]): ScreenAction => ({
      text: "Choose folder…",
      style,
      run: () => this.chooseAtStart(done, again),
    });
    if (status.problem === "missing") {
      this.show({
        title: `${productName} can't find your data folder`,
        lines: [
          `${productName} last used this folder:`,
          { path: status.path },
          "If the folder is on a disconnected drive, reconnect it and choose Try again.",
        ],
        note,
        actions: [
          useDefault,
          choose("plain"),
          {
            text: "Try again",
            style: "primary",
            run: () =>
              this.startCommand(again, async () => {
                const answer = await this.hooks.status();
                if (answer.problem !== null) again(stillMissingNote);
                else done(answer);
              }),
          },
        ],
      });
      return;
    }
    this.show({
      title: `${productName} can't read the saved folder location`,
      lines: ["Choose the folder that contains your canvases, or use the folder in Documents."],
      note,
      actions: [useDefault, choose("primary")],
    });
  }

  /**
   * Settles, at start, a folder whose settings file is there but can't be read: the user
   * chooses another folder, falls back to the one in Documents, or deals with the file and
   * tries again (the answer is then the same folder, for the caller to open once more).
   */
  settleUnreadableSettings(status: DataFolderStatus, reason: string): Promise<DataFolderStatus> {
    return new Promise((resolve) => {
      const done = (settled: DataFolderStatus) => {
        this.close();
        resolve(settled);
      };
      const ask = (note: string) => this.askUnreadableSettings(status, done, note);
      ask(reason);
    });
  }

  askUnreadableSettings(status: DataFolderStatus, done: Done, note: string): void {
    const again = (next?: string) => this.askUnreadableSettings(status, done, next ?? note);
    const actions: ScreenAction[] = [];
    if (!status.isDefault) {
      actions.push({
        text: "Use the folder in Documents",
        style: "flat",
        run: () =>
          this.startCommand(again, async () => {
            const answer = await this.hooks.useDefault();
            if (answer.problem !== null) again(inDocumentsStillBadNote);
            else done(answer);
          }),
      });
    }
    actions.push(
      { text: "Choose folder…", style: "plain", run: () => this.chooseAtStart(done, again) },
      {
        text: "Try again",
        style: "primary",
        run: () => this.startCommand(again, async () => done(await this.hooks.status())),
      },
    );
    this.show({
      title: `${productName} can't read your data folder`,
      lines: [
        `${productName} couldn't read the settings file of this data folder:`,
        { path: joinedPath(status.path, manifestPath) },
        "Choose another folder, or move that file out of the way and choose Try again.",
      ],
      note,
      actions,
    });
  }

  chooseAtStart(done: Done, again: (note?: string) => void): void {
    // Start-up goes on in the applied folder without a restart, so no progress is shown. The
    // folder it could not open stays as it is: only a change from the settings moves data.
    const apply = async () =>
      done(await this.hooks.apply({ onProgress: () => undefined, moveData: false }));
    this.startCommand(again, async () => {
      const choice = await this.hooks.choose();
      switch (choice.kind) {
        case "refused":
          return again(choice.reason);
        case "chosen": {
          if (choice.manifest !== null) {
            const refused = this.hooks.refusal(choice.manifest);
            if (refused !== undefined) again(refused);
            else await apply();
            return;
          }
          const back = () => again();
          return this.show({
            title: "Start with an empty canvas?",
            lines: [
              `${productName} found no canvas data in this folder:`,
              { path: choice.path },
              "Choose Start fresh to use this folder, or Back to look for your existing canvases.",
            ],
            actions: [
              { text: "Back", style: "flat", run: back },
              {
                text: "Start fresh",
                style: "primary",
                run: () => this.startCommand(again, apply),
              },
            ],
            dismiss: back,
          });
        }
        default:
          return; // cancelled or current: the start screen stays as it is
      }
    });
  }

  /** Runs one command of the start screens; its failure shows the start screen with its text. */
  private startCommand(again: (note?: string) => void, work: () => Promise<void>): void {
    if (this.busy) return;
    this.busy = true;
    work()
      .catch((error: unknown) => again(messageOf(error)))
      .finally(() => (this.busy = false));
  }

  // Change from the settings -----------------------------------------------------------------

  /** The change of place from the settings' "Change location…"; nothing while open. */
  async change(current: string): Promise<void> {
    if (this.isOpen) return;
    let choice: Choice;
    try {
      choice = await this.hooks.choose();
    } catch (error) {
      // The picker itself failed (for example a location that is no folder on this computer).
      this.showRefused(current, messageOf(error));
      return;
    }
    if (choice.kind === "cancelled") return;
    if (choice.kind === "current") {
      this.show({
        title: "This is your current data folder",
        lines: [`${productName} already stores your canvases in this folder:`, { path: current }],
        actions: [{ text: "OK", style: "primary", run: () => this.close() }],
        dismiss: () => this.close(),
      });
      return;
    }
    const reason =
      choice.kind === "refused"
        ? choice.reason
        : choice.manifest !== null
          ? this.hooks.refusal(choice.manifest)
          : undefined;
    if (reason !== undefined) {
      this.showRefused(current, reason);
      return;
    }
    if (choice.kind !== "chosen") return;
    const cancel: ScreenAction = { text: "Cancel", style: "flat", run: () => this.close() };
    if (choice.manifest === null) {
      this.show({
        title: "Move your data to this folder?",
        lines: [
          { path: choice.path },
          `${productName} will move your canvases and their files here, then restart.`,
        ],
        actions: [
          cancel,
          { text: "Move data", style: "primary", run: () => void this.run("move", current) },
        ],
        dismiss: () => this.close(),
      });
      return;
    }
    this.show({
      title: "Switch to this data folder?",
      lines: [
        { path: choice.path },
        `${productName} will restart and open the canvases in this folder. Your current canvases will stay in:`,
        { path: current },
      ],
      actions: [
        cancel,
        { text: "Switch folder", style: "primary", run: () => void this.run("switch", current) },
      ],
      dismiss: () => this.close(),
    });
  }

  private showRefused(current: string, reason: string): void {
    this.show({
      title: `${productName} can't use this folder`,
      lines: [reason],
      actions: [
        { text: "Cancel", style: "flat", run: () => this.close() },
        {
          text: "Choose another folder",
          style: "primary",
          run: () => {
            this.close();
            void this.change(current);
          },
        },
      ],
      dismiss: () => this.close(),
    });
  }

  /** The switch or move itself: the page stops writing, the host moves, the app restarts. */
  async run(kind: RunKind, current: string): Promise<void> {
    this.show({
      title: kind === "move" ? "Moving your data…" : "Opening the data folder…",
      lines: kind === "move" ? [`Keep ${productName} open until the move is complete.`] : [],
      actions: "progress",
    });
    try {
      await this.hooks.suspend();
      await this.hooks.apply({
        onProgress: (fraction) => {
          if (this.progress) this.progress.textContent = `${Math.round(fraction * 100)}% copied`;
        },
        moveData: true,
      });
      await this.hooks.restart();
    } catch (error) {
      this.hooks.resume();
      this.show({
        title:
          kind === "move"
            ? `${productName} couldn't move your data`
            : `${productName} couldn't open this folder`,
        lines: ["Your data is still in:", { path: current }],
        note: messageOf(error),
        actions: [{ text: "OK", style: "primary", run: () => this.close() }],
        dismiss: () => this.close(),
      });
    }
  }

  /** Says that the old folder of a move that had to copy could not be removed. */
  leftBehind(path: string): void {
    this.show({
      title: "Your data has moved",
      lines: [
        `${productName} couldn't remove the old folder:`,
        { path },
        "A file in that folder may be open in another app.",
      ],
      actions: [{ text: "OK", style: "primary", run: () => this.close() }],
      dismiss: () => this.close(),
    });
  }

  // The view ---------------------------------------------------------------------------------

  show(screen: Screen): void {
    const parts: HTMLElement[] = [paragraphOf("h2", "data-folder-title", screen.title)];
    for (const line of screen.lines) {
      if (typeof line === "string") {
        for (const text of line.split("\n")) parts.push(paragraph("data-folder-line", text));
      } else {
        parts.push(paragraph("data-folder-path", line.path));
      }
    }
    if (screen.note !== undefined) {
      for (const text of screen.note.split("\n")) parts.push(paragraph("data-folder-note", text));
    }
    const actions = document.createElement("div");
    actions.className = "data-folder-actions";
    this.progress = undefined;
    if (screen.actions === "progress") {
      this.progress = paragraph("data-folder-progress", "");
      actions.append(this.progress);
    } else {
      for (const action of screen.actions) {
        const button = actionButton(action);
        button.addEventListener("click", () => action.run());
        actions.append(button);
      }
    }
    parts.push(actions);
    this.panel.replaceChildren(...parts);
    this.dismiss = screen.dismiss;
    this.element.hidden = false;
    const primary = this.panel.querySelector<HTMLElement>(".key.is-primary");
    this.focusTrap.open(primary ?? this.panel);
  }

  close(): void {
    this.dismiss = undefined;
    this.progress = undefined;
    this.element.hidden = true;
    this.focusTrap.close();
  }
}

/** A file's path in a folder, as the user would write it. */
function joinedPath(folder: string, name: string): string {
  return folder.endsWith("/") ? folder + name : `${folder}/${name}`;
}

function paragraphOf(tag: "h2", className: string, text: string): HTMLElement {
  const element = document.createElement(tag);
  element.className = className;
  element.textContent = text;
  return element;
}
