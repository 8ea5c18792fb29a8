// What the page and the Markdown parsing worker say to each other.
import type { Root } from "mdast";

export interface ParseRequest {
  id: number;
  text: string;
}

export type ParseAnswer = { id: number; tree: Root } | { id: number; error: string };
