// Parses Markdown texts for the page, away from its thread: a text of some tens of kilobytes
// takes the parser tens of milliseconds, long enough to hold up the canvas's frames.
import { parseMarkdown } from "../../model/taskBoxes";
import type { ParseAnswer, ParseRequest } from "./parseMessages";

self.onmessage = (event: MessageEvent<ParseRequest>) => {
  const { id, text } = event.data;
  let answer: ParseAnswer;
  try {
    answer = { id, tree: parseMarkdown(text) };
  } catch (error) {
    answer = { id, error: String(error) };
  }
  self.postMessage(answer);
};
