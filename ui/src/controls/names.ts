// Controls that take their accessible name from their title. The name is marked as the
// tooltip's, so that it follows later changes of the title.

export function nameFromTitle(element: HTMLElement, title: string): void {
  element.title = title;
  element.setAttribute("aria-label", title);
  element.dataset.tooltipNames = "";
}
