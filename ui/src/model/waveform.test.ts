import { describe, expect, it } from "vitest";
import { downsampleWaveform, waveformFromSamples } from "./waveform";

describe("waveformFromSamples", () => {
  it("gives at most one bar a sample", () => {
    const samples = Float32Array.from({ length: 10 }, (_, i) => (i % 2 ? 0.5 : -0.25));
    expect(waveformFromSamples([samples], 100)).toHaveLength(10);
  });

  it("gives zeros for silence and nothing for no samples or no bars", () => {
    expect(waveformFromSamples([new Float32Array(10)], 100)).toEqual(Array(10).fill(0));
    expect(waveformFromSamples([new Float32Array(0)], 10)).toEqual([]);
    expect(waveformFromSamples([new Float32Array(10)], 0)).toEqual([]);
    expect(waveformFromSamples([], 10)).toEqual([]);
  });

  it("scales the loudest bar to 100, over all channels", () => {
    const left = [1, 1, 0.5, 0.5];
    const right = [1, 1, 0.5, 0.5];
    expect(waveformFromSamples([left, right], 2)).toEqual([100, 50]);
  });

  it("takes the root mean square of each slice", () => {
    expect(waveformFromSamples([[1, -1, 0, 0.6, 0, 0.8]], 3)).toEqual([100, 42, 57]);
  });

  it("ignores samples that are not numbers", () => {
    expect(waveformFromSamples([[NaN, 1, 0.5, 0.5]], 2)).toEqual([100, 71]);
  });
});

describe("downsampleWaveform", () => {
  it.each([
    [[1, 5, 2, 8, 3, 4], 3, [5, 8, 4]],
    [[1, 5, 2], 10, [1, 5, 2]],
    [[1, 5, 2, 8, 3], 2, [5, 8]],
    [[], 3, []],
    [[1, 2], 0, []],
  ])("downsampleWaveform(%j, %d) is %j", (values, bars, expected) => {
    expect(downsampleWaveform(values, bars)).toEqual(expected);
  });
});
