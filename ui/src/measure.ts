// The measuring page: a hidden page in a web process of its own that measures one document at a
// time for the host, with the same resolvers the page uses outside the desktop app. Whatever a
// file does to this process (its memory, its time, a crash) ends only this process.
import { resolveFile } from "./capture/dispatch";
import { withCoverRedrawn } from "./documentProcess/pictures";
import { previewAnswer, resolutionAnswer } from "./capture/measuredAnswer";
import { failureText } from "./capture/resolutions";
import { serveMeasuring, type MeasureJob } from "./shell/measuringPage";

/**
 * A PDF is read at its address a range at a time, as pdf.js needs its parts: one whose opening
 * fails early is never read whole, and none is held twice. Books and Word documents are
 * archives read whole.
 */
async function measure(job: MeasureJob, bytes: () => Promise<Uint8Array>): Promise<unknown> {
  if (job.type === "pdf") {
    const pdf = await import("./capture/pdf");
    if (job.what === "preview") return previewAnswer(await pdf.pdfFirstPage(job.url));
    return resolutionAnswer(await pdf.resolvePdfAt(job.url));
  }
  if (job.what === "preview") return previewAnswer(undefined);
  return resolutionAnswer(await withCoverRedrawn(await resolveFile(await bytes(), job.type)));
}
// The process starts as files are dragged in: the renderer's parser loads meanwhile.
void import("./capture/pdf").then((pdf) => pdf.warmWorker());
void serveMeasuring(measure, failureText).catch((error: unknown) => console.error(error));
