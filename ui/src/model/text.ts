// Cutting texts by whole characters.

/**
 * The first `count` characters of a text, counted in code points so that a cut never
 * falls between the two halves of a surrogate pair (an emoji, a rare ideograph).
 */
export function firstCharacters(text: string, count: number): string {
  let end = 0;
  let taken = 0;
  while (end < text.length && taken < count) {
    const code = text.codePointAt(end) ?? 0;
    end += code > 0xffff ? 2 : 1;
    taken++;
  }
  return text.slice(0, end);
}

/** The number of characters (code points) of a text. */
export function characterCount(text: string): number {
  let count = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    // A high surrogate followed by a low one is one character.
    if (code >= 0xd800 && code <= 0xdbff) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) i++;
    }
    count++;
  }
  return count;
}

/** The text cut to `max` characters: its first `max - 1`, trailing blanks removed, and "…". */
export function ellipsize(text: string, max: number): string {
  if (characterCount(text) <= max) return text;
  return `${firstCharacters(text, max - 1).trimEnd()}…`;
}
