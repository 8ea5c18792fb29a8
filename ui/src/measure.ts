// The measuring page: a hidden page in a web process of its own that measures one file at a time
// for the host, with the same resolvers the page uses outside the desktop app. Whatever a file
// does to this process (its memory, its time, a crash, a media pipeline that hangs) ends only
// this process.
import { resolveFile, resolveRecordingFile } from "./capture/dispatch";
import type { RecordingFile } from "./capture/media";
import { redrawnCover, withCoverRedrawn } from "./documentProcess/pictures";
import { previewAnswer, resolutionAnswer } from "./capture/measuredAnswer";
import { failureText } from "./capture/resolutions";
import { jobRange, serveMeasuring, type MeasureJob } from "./shell/measuringPage";

/**
 * A recording as the job gives it: read a range at a time from the job's address (whole where
 * the resolver wants it whole), and played by the media engine from the loopback address the
 * host offers it at, which serves this page's origin. Without one, this page's media engine
 * plays nothing.
 */
function jobRecording(job: MeasureJob): RecordingFile {
  const media = job.media;
  const read = (from: number, to: number) => jobRange(job, from, to);
  if (media === undefined) return { size: job.size, read };
  return {
    size: job.size,
    read,
    play: async () => ({ url: media, cors: true, release: () => undefined }),
  };
}

/**
 * A PDF is read at its address a range at a time, as pdf.js needs its parts: one whose opening
 * fails early is never read whole, and none is held twice. A recording is read by its parts as
 * its resolver asks. Books, Word documents and text files are read whole.
 */
async function measure(job: MeasureJob, bytes: () => Promise<Uint8Array>): Promise<unknown> {
  if (job.type === "pdf") {
    const pdf = await import("./capture/pdf");
    if (job.what === "preview") return previewAnswer(await pdf.pdfFirstPage(job.url));
    return resolutionAnswer(await pdf.resolvePdfAt(job.url));
  }
  if (job.what === "preview") return previewAnswer(undefined);
  // A file's own picture (a book's cover, a recording's) is drawn anew here: the windows never
  // decode a picture a file brought. A video's frame this page drew goes as it is.
  if (job.type === "audio" || job.type === "video") {
    return resolutionAnswer(await resolveRecordingFile(jobRecording(job), job.type, redrawnCover));
  }
  return resolutionAnswer(await withCoverRedrawn(await resolveFile(await bytes(), job.type)));
}
// The process starts as files are dragged in: the renderer's parser loads meanwhile.
void import("./capture/pdf").then((pdf) => pdf.warmWorker());
void serveMeasuring(measure, failureText).catch((error: unknown) => console.error(error));
