// The shortcut sheet that the Settings panel's Keyboard page lists: groups of what a key does
// and its alternative combinations, "Mod" standing for the platform's command modifier.

export interface Shortcut {
  does: string;
  keys: string[][];
}

export interface ShortcutGroup {
  title: string;
  shortcuts: Shortcut[];
}

const arrows = [["←"], ["→"]];

export const shortcutGroups: readonly ShortcutGroup[] = [
  {
    title: "Canvas",
    shortcuts: [
      { does: "Press to fit the selected card in view. Hold and drag to pan.", keys: [["Space"]] },
      { does: "Fit everything in view", keys: [["F"], ["0"]] },
      { does: "Zoom in and out", keys: [["+"], ["−"]] },
      { does: "Select all cards", keys: [["Mod", "A"]] },
      { does: "Clear the selection, stop drawing, or close the current view", keys: [["Esc"]] },
    ],
  },
  {
    title: "Cards",
    shortcuts: [
      { does: "Create a card and write on the canvas", keys: [["N"]] },
      { does: "Open the selected card in full view", keys: [["Enter"]] },
      { does: "Delete selected cards after confirmation", keys: [["Delete"], ["Backspace"]] },
      {
        does: "Copy and paste cards",
        keys: [
          ["Mod", "C"],
          ["Mod", "V"],
        ],
      },
      { does: "Undo", keys: [["Mod", "Z"]] },
      { does: "Redo", keys: [["Mod", "Shift", "Z"]] },
    ],
  },
  {
    title: "Labels and arrows",
    shortcuts: [
      { does: "Click the canvas to place a label", keys: [["T"]] },
      { does: "Drag from a card or an empty area to draw an arrow", keys: [["A"]] },
      { does: "Edit the selected label", keys: [["Enter"]] },
      { does: "Delete the selected label or arrow", keys: [["Delete"], ["Backspace"]] },
      {
        does: "Copy and paste the selected label or arrow",
        keys: [
          ["Mod", "C"],
          ["Mod", "V"],
        ],
      },
    ],
  },
  {
    title: "Full view",
    shortcuts: [
      { does: "Play or pause a recording", keys: [["Space"]] },
      { does: "Show or hide the card's notes and attachments", keys: [["G"]] },
      { does: "Go to the previous or next note or attachment", keys: arrows },
      {
        does: "Turn pages in page view",
        keys: [...arrows, ["Page Up"], ["Page Down"], ["Space"]],
      },
      { does: "Finish writing a note", keys: [["Esc"]] },
      {
        does: "Undo or redo changes to this card",
        keys: [
          ["Mod", "Z"],
          ["Mod", "Shift", "Z"],
        ],
      },
      { does: "Go back one view at a time, then close the full view", keys: [["Esc"]] },
    ],
  },
  {
    title: "Panels",
    shortcuts: [
      { does: "Search this canvas", keys: [["/"], ["Mod", "K"]] },
      { does: "Show or hide the index", keys: [["I"]] },
      { does: "Open Settings", keys: [["Mod", ","]] },
    ],
  },
];
