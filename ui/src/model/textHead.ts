// The start of a text within a number of UTF-8 bytes, cut at a whole character: what a view
// that shows only the beginning of a long text needs of it.

/** The start of a text, and whether that is all of it. */
export interface TextHead {
  text: string;
  whole: boolean;
}

/** At most `maxBytes` bytes of the text's UTF-8, never ending inside a character. */
export function textHead(text: string, maxBytes: number): TextHead {
  // No character is shorter than one byte: more characters than the limit cannot fit.
  const bytes = new TextEncoder().encode(text.slice(0, maxBytes + 1));
  if (text.length <= maxBytes && bytes.length <= maxBytes) return { text, whole: true };
  // A streaming decoder keeps a character cut at the end back instead of showing U+FFFD.
  const head = new TextDecoder().decode(bytes.subarray(0, maxBytes), { stream: true });
  return { text: head, whole: false };
}
