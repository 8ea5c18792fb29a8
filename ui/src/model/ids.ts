// Identifiers that sort by creation time, are safe in file names and window labels,
// and need no coordination between windows or runs.

const alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";

/** Width of the time part: base 36 in nine characters covers times up to the year 5188. */
const timeWidth = 9;

/** Random characters after the time part. */
const randomWidth = 10;

/** A new identifier: the padded base-36 creation time followed by ten random characters. */
export function newId(timeMs: number = Date.now()): string {
  // A fractional or negative time would put "." or "-" into the identifier.
  const whole = Number.isFinite(timeMs) ? Math.max(0, Math.floor(timeMs)) : 0;
  const time = whole.toString(36).padStart(timeWidth, "0");
  const bytes = crypto.getRandomValues(new Uint8Array(randomWidth));
  let random = "";
  for (const byte of bytes) random += alphabet[byte % alphabet.length];
  return time + random;
}

/** The creation time an identifier carries, in milliseconds; nothing for a name not made so. */
export function idTime(id: string): number | undefined {
  const time = id.slice(0, timeWidth);
  if (id.length !== timeWidth + randomWidth || !/^[0-9a-z]+$/.test(id)) return undefined;
  return Number.parseInt(time, 36);
}
