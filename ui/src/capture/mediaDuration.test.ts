// Durations read from containers, against ffprobe's figures for files ffmpeg makes here.
import { execFile, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { noDurationText, recordingFacts, recordingOfBytes, resolveMedia } from "./media";
import { containerDuration, minBytesPerSecond, statedDuration } from "./mediaDuration";

const run = promisify(execFile);
const tone = (seconds: number) => `sine=frequency=440:sample_rate=8000:duration=${seconds}`;
const silence = (seconds: number) => `anullsrc=r=8000:cl=mono:d=${seconds}`;
const picture = (seconds: number) => `testsrc=size=64x48:rate=10:duration=${seconds}`;

/** File name and the ffmpeg arguments that make it (input and encoding). */
const recordings: [string, string[]][] = [
  ["ten-minutes.opus", ["-f", "lavfi", "-i", tone(600), "-c:a", "libopus", "-b:a", "6k"]],
  ["ten-minutes.ogg", ["-f", "lavfi", "-i", tone(600), "-c:a", "libvorbis", "-q:a", "-1"]],
  ["ten-minutes.oga", ["-f", "lavfi", "-i", silence(600), "-c:a", "flac"]],
  ["ten-minutes.flac", ["-f", "lavfi", "-i", silence(600), "-c:a", "flac"]],
  ["tone.wav", ["-f", "lavfi", "-i", tone(3), "-c:a", "pcm_u8"]],
  [
    "cbr.mp3",
    ["-f", "lavfi", "-i", tone(30), "-c:a", "libmp3lame", "-b:a", "16k", "-write_xing", "0"],
  ],
  ["cbr-tagged.mp3", ["-f", "lavfi", "-i", tone(20), "-c:a", "libmp3lame", "-b:a", "32k"]],
  ["vbr.mp3", ["-f", "lavfi", "-i", tone(25), "-c:a", "libmp3lame", "-q:a", "9"]],
  [
    "vbr-no-header.mp3",
    ["-f", "lavfi", "-i", tone(25), "-c:a", "libmp3lame", "-q:a", "9", "-write_xing", "0"],
  ],
  ["tone.m4a", ["-f", "lavfi", "-i", tone(20), "-c:a", "aac", "-b:a", "16k"]],
  ["clip.mp4", ["-f", "lavfi", "-i", picture(4), "-c:v", "libx264", "-pix_fmt", "yuv420p"]],
  ["clip.webm", ["-f", "lavfi", "-i", picture(4), "-c:v", "libvpx", "-b:v", "50k"]],
  ["clip.mkv", ["-f", "lavfi", "-i", picture(5), "-f", "lavfi", "-i", tone(5), "-c:v", "libx264"]],
];

let folder = "";
const fixture = (name: string) => new Uint8Array(readFileSync(path.join(folder, name)));
const ffprobe = (name: string, ...args: string[]) =>
  execFileSync("ffprobe", ["-v", "error", ...args, "-of", "csv=p=0", path.join(folder, name)])
    .toString()
    .trim();
/**
 * ffprobe's duration. For an MP3 without a frame-count header ffprobe only guesses from the
 * first frame's bitrate, so there the end of its last packet counts.
 */
function ffprobeSeconds(name: string): number {
  if (name !== "vbr-no-header.mp3")
    return Number(ffprobe(name, "-show_entries", "format=duration"));
  const packets = ffprobe(name, "-show_entries", "packet=pts_time,duration_time").split("\n");
  const [start, length] = packets[packets.length - 1].split(",").map(Number);
  return start + length;
}

// Making the files takes ffmpeg some 20 s of processor time, started at once; on a busy
// machine it takes minutes, so the time-out only ends a hang.
beforeAll(async () => {
  folder = mkdtempSync(path.join(tmpdir(), "durations-"));
  await Promise.all(
    recordings.map(([name, args]) => {
      const tags = name === "cbr-tagged.mp3" ? ["-metadata", "title=Harbour Walk"] : [];
      return run("ffmpeg", [
        ...["-hide_banner", "-loglevel", "error", "-y"],
        ...args,
        ...tags,
        path.join(folder, name),
      ]);
    }),
  );
}, 600_000);

afterAll(() => {
  if (folder !== "") rmSync(folder, { recursive: true, force: true });
});

describe("containerDuration", () => {
  it.each(recordings.map(([name]) => name))("reads %s within half a second of ffprobe", (name) => {
    const seconds = containerDuration(fixture(name));
    expect(seconds).toBeDefined();
    expect(Math.abs(seconds! - ffprobeSeconds(name))).toBeLessThan(0.5);
  });

  it.each(recordings.map(([name]) => name))("never throws on %s cut short", (name) => {
    const bytes = fixture(name);
    for (let cut = 0; cut < bytes.length; cut += Math.max(1, Math.floor(bytes.length / 97))) {
      const seconds = containerDuration(bytes.subarray(0, cut));
      if (seconds !== undefined) expect(seconds * minBytesPerSecond).toBeLessThanOrEqual(cut);
    }
  });

  it("reads nothing in bytes of no known container", () => {
    const noise = new Uint8Array(64 * 1024);
    let state = 7;
    for (let i = 0; i < noise.length; i++) {
      state = (state * 1103515245 + 12345) >>> 0;
      noise[i] = state >>> 24;
    }
    expect(containerDuration(noise)).toBeUndefined();
    expect(containerDuration(new Uint8Array(0))).toBeUndefined();
  });
});

// A recording too large to hold is read by its start, its end and its movie box alone.
describe("recordingFacts by parts", () => {
  /** Read as a file past the bounds is: never whole, a 4 KiB start and a 256 KiB end. */
  const byParts = { wholeAudio: 0, wholeVideo: 0, head: 4096, tail: 256 * 1024 };
  /** Without its whole file, an MP3 without a frame-count header is timed by playing it. */
  const timedByPlaying = new Set(["cbr.mp3", "vbr-no-header.mp3"]);

  it.each(recordings.map(([name]) => name))(
    "reads %s as read whole, or leaves it",
    async (name) => {
      const bytes = fixture(name);
      const asked: [number, number][] = [];
      const file = {
        ...recordingOfBytes(bytes),
        read: async (from: number, to: number) => {
          asked.push([from, to]);
          return bytes.subarray(from, to);
        },
      };
      const kind = /\.(mp4|webm|mkv)$/.test(name) ? "video" : "audio";
      const facts = await recordingFacts(file, kind, byParts);
      if (timedByPlaying.has(name)) {
        expect(facts.stated).toBeUndefined();
      } else {
        expect(Math.abs(facts.stated! - ffprobeSeconds(name))).toBeLessThan(0.5);
      }
      expect(facts.whole).toBeUndefined();
      expect(facts.impossible).toBe(false);
      // Never more than the start, the end and a movie box: a fraction of a long file.
      const read = asked.reduce((sum, [from, to]) => sum + (to - from), 0);
      const movieBox = /\.(mp4|m4a)$/.test(name) ? bytes.length : 0;
      expect(read).toBeLessThanOrEqual(4096 + 256 * 1024 + movieBox);
      if (name === "cbr-tagged.mp3") expect(facts.tags.title).toBe("Harbour Walk");
    },
  );
});

// --- Files that claim more than they hold ---------------------------------------------------

const le32 = (n: number) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255, (n >>> 24) & 255];
const be32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];

/** A copy of the Opus fixture whose last page claims an absurd granule position. */
function opusClaiming(granule: number): Uint8Array {
  const bytes = fixture("ten-minutes.opus").slice();
  const last = bytes.lastIndexOf(0x4f, bytes.length - 27);
  let at = last;
  while (String.fromCharCode(...bytes.subarray(at, at + 4)) !== "OggS") at--;
  new DataView(bytes.buffer).setBigUint64(at + 6, BigInt(granule), true);
  return bytes;
}

/** An MP3 frame header (MPEG-1 layer III, 32 kbit/s, 44.1 kHz, stereo) with a Xing count. */
function mp3WithXing(frames: number, size: number): Uint8Array {
  const bytes = new Uint8Array(size);
  const frameBytes = 104; // 144 × 32000 ÷ 44100
  for (let at = 0; at + 4 <= size; at += frameBytes) bytes.set([0xff, 0xfb, 0x10, 0x00], at);
  bytes.set(
    [..."Xing"].map((c) => c.charCodeAt(0)),
    4 + 32,
  );
  bytes.set([...be32(1), ...be32(frames)], 4 + 32 + 4);
  return bytes;
}

function wavClaiming(dataBytes: number, held: number): Uint8Array {
  const format = [1, 0, 1, 0, ...le32(8000), ...le32(8000), 1, 0, 8, 0];
  const head = [
    ...[..."RIFF"].map((c) => c.charCodeAt(0)),
    ...le32(0xffffffff),
    ...[..."WAVEfmt "].map((c) => c.charCodeAt(0)),
    ...le32(16),
    ...format,
    ...[..."data"].map((c) => c.charCodeAt(0)),
    ...le32(dataBytes),
  ];
  const bytes = new Uint8Array(head.length + held);
  bytes.set(head);
  return bytes;
}

/** An ID3v2.4 tag whose size runs far past the file's end, then a few bytes. */
function tagRunningPastTheEnd(): Uint8Array {
  const bytes = new Uint8Array(19 * 1024);
  bytes.set([0x49, 0x44, 0x33, 4, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f]);
  bytes.set(
    [..."TIT2"].map((c) => c.charCodeAt(0)),
    10,
  );
  bytes.set([0x7f, 0x7f, 0x7f, 0x7f, 0, 0, 3, 0x41], 14);
  return bytes;
}

describe("files that claim more than they hold", () => {
  const absurd: [string, () => Uint8Array][] = [
    ["an Ogg granule of a million hours", () => opusClaiming(48000 * 3600 * 1_190_000)],
    ["a Xing count of a million hours in 19 KB", () => mp3WithXing(2 ** 31, 19 * 1024)],
  ];

  it.each(absurd)("states no duration for %s", (_, make) => {
    const bytes = make();
    expect(statedDuration(bytes)).toBeGreaterThan(bytes.length);
    expect(containerDuration(bytes)).toBeUndefined();
  });

  it.each([...absurd, ["an ID3 tag running past the end", tagRunningPastTheEnd] as const])(
    "fails to resolve %s, without a media element",
    async (_, make) => {
      await expect(resolveMedia(make(), "audio")).rejects.toThrow(noDurationText);
    },
  );

  it("measures a WAV whose data chunk claims more than the file holds by what it holds", () => {
    expect(containerDuration(wavClaiming(0xfffffff0, 8000))).toBeCloseTo(1, 3);
    expect(containerDuration(wavClaiming(0xffffffff, 4000))).toBeCloseTo(0.5, 3);
  });

  it("resolves a ten-minute Opus file as ten minutes", async () => {
    const resolution = await resolveMedia(fixture("ten-minutes.opus"), "audio");
    expect(resolution.basis).toEqual({ measure: "duration", seconds: expect.closeTo(600, 0) });
  });
});
