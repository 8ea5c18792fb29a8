// The screen that takes the stage's place when start-up fails: a refused data folder shows
// why and where; any other failure shows its message. The title bar stays above it.
import { FolderRefused } from "../storage/manifest";

function paragraph(className: string, text: string): HTMLParagraphElement {
  const p = document.createElement("p");
  p.className = className;
  p.textContent = text;
  return p;
}

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function showFatalScreen(stage: HTMLElement, error: unknown, folderPath?: string): void {
  const fatal = document.createElement("div");
  fatal.className = "fatal";
  if (error instanceof FolderRefused) {
    const box = document.createElement("div");
    box.className = "fatal-box";
    const title = document.createElement("h1");
    title.className = "fatal-title";
    title.textContent = error.title;
    box.append(title, paragraph("fatal-line", error.detail));
    if (folderPath) box.append(paragraph("fatal-path", folderPath));
    fatal.append(box);
  } else {
    fatal.textContent = errorMessage(error);
  }
  stage.replaceChildren(fatal);
}
