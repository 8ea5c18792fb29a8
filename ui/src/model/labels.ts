// Durations as the interface shows them: "25m", "2.5h", "12h"; "1h 30m"; "1:02:03".

/** Guards rounding of halves against binary fractions that land just below them. */
const halfEpsilon = 1e-9;

function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5 + halfEpsilon);
}

/** Values that are not finite read as 0 so that a label never shows "NaN". */
function finiteOrZero(value: number): number {
  return Number.isFinite(value) ? value : 0;
}

/** The short label: minutes to the nearest 5 under an hour, halves under 10 hours, then hours. */
export function formatHours(hours: number): string {
  const value = finiteOrZero(hours);
  if (value < 1) return `${Math.max(5, roundHalfUp((value * 60) / 5) * 5)}m`;
  if (value < 10) return `${roundHalfUp(value * 2) / 2}h`;
  return `${roundHalfUp(value)}h`;
}

/** The long label: "1 minute", "30 minutes", "2h", "2h 5m". */
export function formatDuration(hours: number): string {
  const minutes = Math.max(1, roundHalfUp(finiteOrZero(hours) * 60));
  if (minutes < 60) return minutes === 1 ? "1 minute" : `${minutes} minutes`;
  const whole = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `${whole}h` : `${whole}h ${rest}m`;
}

const twoDigits = (n: number) => String(n).padStart(2, "0");

/** A media position: "0:07", "2:03", "1:02:03". */
export function formatClock(seconds: number): string {
  const total = Math.max(0, roundHalfUp(finiteOrZero(seconds)));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const secs = total % 60;
  if (hours > 0) return `${hours}:${twoDigits(minutes)}:${twoDigits(secs)}`;
  return `${minutes}:${twoDigits(secs)}`;
}
