// What close-up cards need of the canvas controller: the card's text and the files it
// refers to, live and finished edits, task ticks, parts and the progress tracker's calls.
import type { TrackerController } from "../../tracking/tracker/progressTracker";
import type { TextHead } from "../../model/textHead";
import type { ContentFile, ReaderPage } from "../contentPorts";

export interface NearController extends TrackerController {
  readonly selectedId: string | null;
  readonly content: {
    openCard(id: string, page?: ReaderPage): void;
    /** A file the card's text refers to, by its path beside the text. */
    contentFile(id: string, name?: string): Promise<ContentFile | undefined>;
    /** The card's own text; empty when it has none. */
    loadContent(id: string): Promise<string>;
    /** The start of the card's own text, at most `maxBytes` bytes of it. */
    loadContentHead(id: string, maxBytes: number): Promise<TextHead>;
    /** A live edit of the card's text. */
    setContent(id: string, text: string): void;
    /** The end of writing. */
    finishContent(id: string, text: string): void;
    /** Flips the n-th task box if the stored text still equals the shown one; the text now stored. */
    tickTask(id: string, index: number, shown: string): Promise<string>;
  };
  readonly model: TrackerController["model"] & {
    /** The card's parts from typed lines. */
    setUnits(id: string, text: string): void;
  };
}
