// The measuring page: a hidden page in a web process of its own that measures one document at a
// time for the host, with the same resolvers the page uses outside the desktop app. Whatever a
// file does to this process (its memory, its time, a crash) ends only this process.
import { filePreview, resolveFile } from "./capture/dispatch";
import { previewAnswer, resolutionAnswer } from "./capture/measuredAnswer";
import { failureText } from "./capture/resolutions";
import { serveMeasuring, type MeasureJob } from "./shell/measuringPage";

async function measure(job: MeasureJob, bytes: Uint8Array): Promise<unknown> {
  if (job.what === "preview") return previewAnswer(await filePreview(bytes, job.type));
  return resolutionAnswer(await resolveFile(bytes, job.type));
}

void serveMeasuring(measure, failureText).catch((error: unknown) => console.error(error));
