// How a key combination is shown in tooltips: Apple systems draw the modifiers as symbols,
// other systems spell them out joined by "+".
import { isAppleAgent, pageAgent } from "../shell/platform";

/** The name that stands for the platform's command modifier in a combination. */
export const commandModifier = "Mod";

/** The command modifier's shown name: the command symbol on Apple systems, else "Ctrl". */
export function modifierKeyName(userAgent: string = pageAgent()): string {
  return isAppleAgent(userAgent) ? "⌘" : "Ctrl";
}

/** The shown text of one combination, such as "⇧⌘Z" or "Ctrl+Shift+Z". */
export function shortcutText(keys: readonly string[], userAgent: string = pageAgent()): string {
  if (!isAppleAgent(userAgent)) {
    return keys.map((key) => (key === commandModifier ? "Ctrl" : key)).join("+");
  }
  const others = keys.filter((key) => key !== "Shift" && key !== commandModifier);
  return (
    (keys.includes("Shift") ? "⇧" : "") +
    (keys.includes(commandModifier) ? "⌘" : "") +
    others.join("")
  );
}
