// The texts that teach the plan format: the guide an agent reads in the add_plan tool, and the
// instruction the user copies into any chat.
import { addPlanDescription } from "../agents/offer";

const guideSeparator = "\n\n";

/** The format instructions, word for word the body of the add_plan tool's description. */
export const planFormatGuide: string = addPlanDescription.slice(
  addPlanDescription.indexOf(guideSeparator) + guideSeparator.length,
);

/** What the user pastes into a chat to get a plan back in the format. */
export function planPromptText(): string {
  return (
    "When I ask for an Pellory plan in chat, return the entire plan in one fenced code block " +
    "labeled `markdown`, with no text before or after it. I'll copy the contents of that block " +
    "and paste them directly into Pellory.\n\n" +
    planFormatGuide
  );
}
