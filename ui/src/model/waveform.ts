// Audio waveform bars kept on audio cards: integers from 0 to 100.

const fullLevel = 100;

/** Sample range [start, end) of bar i when `length` samples are shown as n bars. */
function barRange(i: number, length: number, n: number): [number, number] {
  const start = Math.floor((i * length) / n);
  const end = Math.max(start + 1, Math.floor(((i + 1) * length) / n));
  return [start, end];
}

/** Bars from decoded channels of equal length: the loudness (RMS) of each slice, scaled to 100. */
export function waveformFromSamples(
  channels: readonly ArrayLike<number>[],
  barCount: number,
): number[] {
  const length = channels[0]?.length ?? 0;
  if (length === 0 || !(barCount > 0)) return [];
  const n = Math.min(Math.floor(barCount), length);
  const levels: number[] = [];
  for (let i = 0; i < n; i++) {
    const [start, end] = barRange(i, length, n);
    let sum = 0;
    let count = 0;
    for (const channel of channels) {
      for (let s = start; s < end; s++) {
        const sample = channel[s];
        // A broken decoder's NaN would otherwise spread to every bar.
        if (Number.isFinite(sample)) sum += sample * sample;
        count++;
      }
    }
    levels.push(Math.sqrt(sum / count));
  }
  const loudest = levels.reduce((a, b) => Math.max(a, b), 0);
  if (loudest === 0) return levels.map(() => 0);
  return levels.map((level) => Math.round((level / loudest) * fullLevel));
}

/** At most `barCount` values, each the largest of its slice. */
export function downsampleWaveform(values: readonly number[], barCount: number): number[] {
  if (values.length === 0 || !(barCount > 0)) return [];
  const n = Math.min(Math.floor(barCount), values.length);
  const bars: number[] = [];
  for (let i = 0; i < n; i++) {
    const [start, end] = barRange(i, values.length, n);
    let largest = values[start];
    for (let v = start + 1; v < end; v++) largest = Math.max(largest, values[v]);
    bars.push(largest);
  }
  return bars;
}
