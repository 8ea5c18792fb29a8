// The main page's first reads: where the data folder is, its store, the first canvas's cards and
// what an earlier run kept aside. The page's first, small module starts them before the main
// script has loaded, so the
// host reads the disk while the page fetches, runs and builds; the main page takes them over
// once, or starts them itself where that module did not run. The host has read them ahead and
// hands them all over in one answer, so that opening the store waits for no further trip
// through the page's busy thread; whatever it did not read goes to it call by call.
import { appLocalFile, shellCan, shellPlugins } from "../shell";
import { keptAsideFileName } from "../storage/keptAsideFile";
import { DataFolderFileStore } from "../storage/dataFolderFileStore";
import { HandedReads, parseHandedOver, withHandedReads } from "../storage/handedReads";
import { openStoreAhead, type OpenedStore } from "../storage/storeAhead";
import { parseStatus, type DataFolderAccess, type DataFolderStatus } from "./dataFolderStorage";
import { pageRoute } from "./pageRoute";
import { shellDataFolderAccess } from "./shellDataFolder";
import { startupMarks } from "./startupMarks";

/** The data folder and its store, opened before the data phase asks for them. */
export interface DataAhead {
  fs: DataFolderFileStore;
  folder: DataFolderStatus;
  opened: Promise<OpenedStore>;
  /**
   * Drops what the host handed over and the first canvas's opening did not take (another
   * canvas's cards, say): once the page runs, other windows write through the host, so a read
   * kept longer could answer with what they have since changed.
   */
  endFirstReads(): void;
}

/** The reads under way: both are absent or settle to nothing outside the desktop shell. */
export interface EarlyReads {
  /** The data folder's access, its location already asked for. */
  dataFolder?: DataFolderAccess;
  /** The data folder's store, opened and listed; nothing for a folder with a problem. */
  ahead: Promise<DataAhead | undefined>;
  /** The text of what an earlier run kept aside (null: none), where the shell keeps it. */
  keptAside?: Promise<string | null>;
}

/** The data folder's access with the reads the host handed over for it. */
interface EarlyAccess {
  access: DataFolderAccess;
  reads: HandedReads;
}

/**
 * Takes the reads the host made ahead and answers the data folder's status that came with them.
 * Where the host sends no status (a shell without the command, an answer of another shape), the
 * status is asked for on its own, as are the reads the host did not make.
 */
async function takeReadsAhead(access: DataFolderAccess, reads: HandedReads): Promise<unknown> {
  const handed = await shellPlugins()
    .fs.takeReadsAhead()
    .then(parseHandedOver, () => undefined);
  performance.mark(startupMarks.readsHandedOver);
  reads.prime(handed?.reads ?? []);
  const status = handed?.dataFolder;
  if (status === undefined) return access.getDataFolder();
  if ("error" in status) throw new Error(status.error);
  return status.value;
}

/**
 * Asks the host where the data folder is, with the reads it made ahead, so that the host looks
 * it up while the page loads; the data phase takes the answer, or its failure, from here.
 */
function askDataFolderEarly(): EarlyAccess | undefined {
  if (!shellCan("data_folder")) return undefined;
  const access = shellDataFolderAccess();
  const reads = new HandedReads();
  const answer = shellCan("fs.take_reads_ahead")
    ? takeReadsAhead(access, reads)
    : access.getDataFolder();
  // Until the data phase awaits it, a failure is not yet anyone's to report.
  answer.catch(() => undefined);
  return {
    access: { shell: withHandedReads(access.shell, reads), getDataFolder: () => answer },
    reads,
  };
}

/**
 * Opens the data folder's store, lists its canvases and starts reading the first canvas's
 * cards while the page loads. A folder with a problem is left to the data phase, whose dialog
 * settles it; a failure is the data phase's to report.
 */
function openDataAhead(early: EarlyAccess | undefined): Promise<DataAhead | undefined> {
  const ahead = (async () => {
    if (early === undefined) return undefined;
    const { access, reads } = early;
    const folder = parseStatus(await access.getDataFolder());
    if (folder.problem !== null) return undefined;
    const fs = new DataFolderFileStore(folder.path, access.shell);
    const opened = openStoreAhead(fs);
    opened.then(() => performance.mark(startupMarks.storeAhead)).catch(() => undefined);
    return { fs, folder, opened, endFirstReads: () => reads.forgetAll() };
  })();
  ahead.catch(() => undefined);
  return ahead;
}

/** Starts reading what an earlier run kept aside; its keeper reports a failure. */
function readKeptAside(): Promise<string | null> | undefined {
  if (!shellCan("read_app_local_file")) return undefined;
  const text = appLocalFile(keptAsideFileName).read();
  text.then(() => performance.mark(startupMarks.keptAsideRead)).catch(() => undefined);
  return text;
}

/** Starts the main page's first reads. */
export function startReads(): EarlyReads {
  performance.mark(startupMarks.readsStart);
  const early = askDataFolderEarly();
  return { dataFolder: early?.access, ahead: openDataAhead(early), keptAside: readKeptAside() };
}

/**
 * Holds the reads that the first module started until the main page takes them: one set of
 * reads per page, whichever of the two runs first.
 */
export class ReadsHandOver {
  private started: EarlyReads | undefined;
  private taken = false;

  constructor(private readonly begin: () => EarlyReads = startReads) {}

  /** Starts the reads for a main page's address; a card or pad window reads nothing here. */
  startEarly(address: string): void {
    if (this.taken || this.started !== undefined) return;
    if (pageRoute(address).page !== "main") return;
    this.started = this.begin();
  }

  /** The reads for the main page: those started early, else started now. */
  take(): EarlyReads {
    this.taken = true;
    const reads = this.started ?? this.begin();
    this.started = undefined;
    return reads;
  }
}

/** The page's one hand-over, shared by its first module and the main page. */
export const pageReads = new ReadsHandOver();
