// Front-end start-up: decides what this window is from its address and builds it.
// The canvas page, the card page and the Focus pad page join here as they are built.

export async function startApp(root: HTMLElement | null): Promise<void> {
  if (!root) throw new Error("The page has no app root.");
  root.classList.add("app-root");
  document.documentElement.dataset.ready = "1";
}
