// Every command the host answers, declared once for the page: its name, its arguments with
// their kinds and bounds (nested objects with their fields), and its answer, as a type and as
// a kind. The host declares the same commands as data (src/config/commands.json), which its
// argument reader reads; `make check` compares the two tables (tools/check-command-table.mjs),
// so a command added or changed on one side only fails there. Plug-in commands
// ("fs.read_text_file") are those with a dot in their name: the window grants decide them.
import type { FileType } from "../model/card";

/** How the host checks an argument; the names are the host's own. */
export type ArgKind = "string" | "boolean" | "number" | "unsigned" | "object" | "array" | "any";

/** One argument (or one field of a nested object). `value` only carries its type. */
export interface ArgDecl<
  Kind extends ArgKind = ArgKind,
  Required extends boolean = boolean,
  T = unknown,
> {
  readonly kind: Kind;
  readonly required: Required;
  /** Strings only: the most UTF-8 bytes the host takes; 0 for other kinds. */
  readonly maxBytes: number;
  /** Objects: their fields; arrays: the fields of each item, which must be an object. */
  readonly fields?: Fields;
  readonly value?: T;
}
export type Fields = Readonly<Record<string, ArgDecl>>;

/** What kind of value a command answers, in the host's words; "none" answers null. */
export type AnswerKind =
  "none" | "string" | "string or null" | "boolean" | "number" | "object" | "array";

/** The answer kinds that fit an answer's type: any for a type the page leaves open. */
type AnswerKindOf<T> = unknown extends T
  ? AnswerKind
  : [T] extends [string]
    ? "string"
    : [T] extends [string | null]
      ? "string or null"
      : [T] extends [boolean]
        ? "boolean"
        : [T] extends [number]
          ? "number"
          : [T] extends [readonly unknown[]]
            ? "array"
            : [T] extends [object]
              ? "object"
              : never;

export interface CommandDecl<Args extends Fields = Fields, Answer = unknown> {
  readonly args: Args;
  /** The command's body is raw bytes with text headers, not a JSON argument object. */
  readonly raw?: true;
  readonly answers: AnswerKind;
  /** Only carries the answer's type: undefined at run time. */
  readonly answer?: Answer;
}

// The host's bounds on text arguments.
/** Names, ids, labels, event names and titles. */
const nameBytes = 4096;
/** File paths (the system's own limit). */
const pathBytes = 4096;
/** Web addresses. */
const urlBytes = 64 * 1024;
/** Whole file texts and request bodies. */
const textBytes = 256 * 1024 * 1024;
/** A file-name suffix to match in a folder. */
const suffixBytes = 64;

const text = <T extends string = string>(maxBytes = nameBytes): ArgDecl<"string", true, T> => ({
  kind: "string",
  required: true,
  maxBytes,
});
const optionalText = <T extends string = string>(
  maxBytes = nameBytes,
): ArgDecl<"string", false, T> => ({ kind: "string", required: false, maxBytes });
const value = <Kind extends ArgKind, T>(kind: Kind): ArgDecl<Kind, true, T> => ({
  kind,
  required: true,
  maxBytes: 0,
});
const optional = <Kind extends ArgKind, T>(kind: Kind): ArgDecl<Kind, false, T> => ({
  kind,
  required: false,
  maxBytes: 0,
});
const flag = () => value<"boolean", boolean>("boolean");
const optionalFlag = () => optional<"boolean", boolean>("boolean");
const optionalNumber = () => optional<"number", number>("number");
const count = () => value<"unsigned", number>("unsigned");
/** An object argument with the fields the host reads from it. */
const record = <F extends Fields>(fields: F): ArgDecl<"object", true, ValuesOf<F>> => ({
  kind: "object",
  required: true,
  maxBytes: 0,
  fields,
});
/** A list of objects, each with the fields the host reads from it. */
const listOf = <F extends Fields, Required extends boolean>(
  fields: F,
  required: Required,
): ArgDecl<"array", Required, ValuesOf<F>[]> => ({ kind: "array", required, maxBytes: 0, fields });

/** A command's answer: its kind, which must fit its type `T`. */
interface Answering<T> {
  readonly kind: AnswerKind;
  readonly value?: T;
}
const answers = <T>(kind: AnswerKindOf<T>): Answering<T> => ({ kind });

/** A command's declaration; without an answer it answers null. */
function command<Args extends Fields>(args: Args): CommandDecl<Args, void>;
function command<Args extends Fields, Answer>(
  args: Args,
  answer: Answering<Answer>,
): CommandDecl<Args, Answer>;
function command(args: Fields, answer?: Answering<unknown>): CommandDecl {
  return { args, answers: answer?.kind ?? "none" };
}
const none = {} as const;

// Types of answers and of nested arguments.

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  /** Last change, in milliseconds since the epoch. */
  mtime: number;
}

export interface DirEntry {
  name: string;
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
}

/** One answer of reading several texts: the file's text, or the failure a single read would give. */
export type TextFileRead = { text: string } | { error: string };

/** The start of a file's text: `whole` says whether that is all of it. */
export interface TextHead {
  text: string;
  whole: boolean;
}

/** One answer of reading a folder's texts: the entry's name with its text or its failure. */
export type FolderTextRead = { name: string } & TextFileRead;

/** A file the user dropped on or chose in the calling window, as the host recorded it. */
export interface OfferedFileInfo {
  id: number;
  name: string;
  size: number;
  /** A folder: never copied, only named so that the user hears it was left out. */
  folder?: boolean;
}

/** A drop on the calling window that its page had not taken yet. */
export interface PendingOfferInfo {
  /** Where on the window it was let go. */
  at: { x: number; y: number };
  files: OfferedFileInfo[];
}

/** What a closing page takes of the host's record of its drops. */
export interface PendingOffersInfo {
  offers: PendingOfferInfo[];
  /** A drag that brings files is over the window: its drop, if it comes, is on its way. */
  dragOver: boolean;
}

/** The host's answer to a web request; the body is base64. */
export interface HttpHostAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  body: string;
}

export type WindowTheme = "light" | "dark" | null;

/** The one kind of entry a data-folder move may take: a plain file or a folder. */
export type MovedEntry = "file" | "folder";

/** A window operation names its window; without a label it is the caller's own. */
const windowArgs = { label: optionalText() } as const;
function windowCommand(): CommandDecl<typeof windowArgs, void>;
function windowCommand<Extra extends Fields>(
  extra: Extra,
): CommandDecl<typeof windowArgs & Extra, void>;
function windowCommand<Extra extends Fields, Answer>(
  extra: Extra,
  answer: Answering<Answer>,
): CommandDecl<typeof windowArgs & Extra, Answer>;
function windowCommand(extra: Fields = none, answer?: Answering<unknown>): CommandDecl {
  return { args: { ...windowArgs, ...extra }, answers: answer?.kind ?? "none" };
}

/** What a page may say about a window it opens. */
const windowOptionFields = {
  label: text(),
  /** The page's address: a path of the app-local origin such as "index.html?card=…". */
  url: optionalText(urlBytes),
  title: optionalText(),
  width: optionalNumber(),
  height: optionalNumber(),
  x: optionalNumber(),
  y: optionalNumber(),
  decorations: optionalFlag(),
  transparent: optionalFlag(),
  shadow: optionalFlag(),
  resizable: optionalFlag(),
  maximizable: optionalFlag(),
  minimizable: optionalFlag(),
  alwaysOnTop: optionalFlag(),
  dragDropEnabled: optionalFlag(),
  skipTaskbar: optionalFlag(),
  visible: optionalFlag(),
  focus: optionalFlag(),
  /** "#rrggbb" the window shows until its page's first frame. */
  ground: optionalText(),
} as const;

/** One entry of a tray's menu. */
const trayItemFields = { id: text(), text: text() } as const;

export const commandTable = {
  // The agent channel.
  agent_client_connect: command({ client: text() }, answers<unknown>("array")),
  agent_client_disconnect: command({ client: text() }, answers<unknown>("array")),
  agent_clients: command(none, answers<unknown>("array")),
  agent_executable: command(none, answers<string>("string")),
  agent_listen: command(none),
  agent_reply: { ...command(none), raw: true },
  // The data folder.
  append_data_text: command({ path: text(pathBytes), text: text(textBytes) }),
  /** `moveData` false leaves the current folder's data where it is (a start settling a folder). */
  apply_data_folder_choice: command({ moveData: optionalFlag() }, answers<unknown>("object")),
  choose_data_folder: command(none, answers<unknown>("object")),
  data_folder: command(none, answers<unknown>("object")),
  /** Copies a data-folder file to a free data-folder path, within the folder. */
  copy_data_file: command({ from: text(pathBytes), path: text(pathBytes) }),
  /** Copies a file the user offered the window (by the host's id) to a free data-folder path. */
  import_offered_file: command({ id: count(), path: text(pathBytes) }),
  /**
   * Moves an entry of the data folder to a free data-folder path; it never replaces one. With
   * `entry` ("file" or "folder") only an entry of that kind moves: any other is left and refused.
   */
  move_data_path: command({
    from: text(pathBytes),
    path: text(pathBytes),
    entry: optionalText<MovedEntry>(),
  }),
  offered_files: command(none, answers<OfferedFileInfo[]>("array")),
  open_in_data_folder: command({ path: text(pathBytes) }),
  /** Takes every fresh drop the page has not taken yet, and says if a drag is over the window. */
  pending_offered_files: command(none, answers<PendingOffersInfo>("object")),
  /**
   * Removes a plain file, or an empty folder when `folder` says so: anything else is left and
   * refused.
   */
  remove_data_file: command({ path: text(pathBytes), folder: optionalFlag() }),
  remove_data_path: command({ path: text(pathBytes) }),
  reveal_in_data_folder: command({ path: text(pathBytes) }),
  use_default_data_folder: command(none, answers<unknown>("object")),
  write_data_bytes: { ...command(none), raw: true },
  /** One piece of a byte file written in pieces: headers `path`, `offset` and `last`. */
  write_data_piece: { ...command(none), raw: true },
  write_data_text: command({ path: text(pathBytes), text: text(textBytes) }),
  write_captured_article: command({
    capture: text(),
    path: text(pathBytes),
    names: value<"array", string[]>("array"),
  }),
  // Per-installation records beside the host's own data.
  read_app_local_file: command({ name: text() }, answers<string | null>("string or null")),
  write_app_local_file: command({ name: text(), text: text(textBytes) }),
  /** Renames a file the page could not read aside, beside it; answers the path it now has. */
  set_app_local_file_aside: command({ name: text() }, answers<string | null>("string or null")),
  // The application.
  capture_article: command({ url: text(urlBytes) }, answers<unknown>("object")),
  capture_page: command({ url: text(urlBytes) }, answers<unknown>("object")),
  /** The page's plain request in the host, read as a captured one; `headers` are the request's. */
  fetch_article: command(
    { url: text(urlBytes), headers: value<"object", Record<string, string>>("object") },
    answers<unknown>("object"),
  ),
  /**
   * Measures a file of the data folder (`path` relative to it) in a process of its own: `what`
   * is "resolution" or, for a PDF, "preview"; the answer is the measuring page's, unchecked.
   */
  measure_document: command(
    {
      path: text(pathBytes),
      type: text<FileType>(),
      what: text<"resolution" | "preview">(),
    },
    answers<unknown>("object"),
  ),
  /** Starts a measuring process ahead of a drop, when none is at work or ready. */
  prepare_measuring: command(none),
  /**
   * Opens a document of the data folder (`path` relative to it) for the reader, in a process of
   * its own; the answer names the document for its asks (`token`).
   */
  open_reader_document: command(
    { path: text(pathBytes), type: text<"pdf" | "epub">() },
    answers<{ token: string }>("object"),
  ),
  /** One ask of the open document; the answer is the document process's, unchecked. */
  reader_document_ask: command(
    { token: text(), ask: value<"object", Record<string, unknown>>("object") },
    answers<unknown>("object"),
  ),
  close_reader_document: command({ token: text() }),
  /** Starts a document process ahead of a document the reader may open. */
  prepare_reader_document: command(none),
  quit: command(none),
  restart: command(none),
  service_settings: command(none, answers<unknown>("object")),
  update_check: command(none, answers<unknown>("object")),
  update_install: command(none),
  update_status: command(none, answers<unknown>("object")),
  // The event bus.
  "event.emit": command({ event: text(), payload: optional<"any", unknown>("any") }),
  "event.emit_to": command({
    target: text(),
    event: text(),
    payload: optional<"any", unknown>("any"),
  }),
  "event.listen": command({ event: text() }, answers<number>("number")),
  "event.unlisten": command({ id: count() }),
  // The file system: reads only.
  "fs.exists": command({ path: text(pathBytes) }, answers<boolean>("boolean")),
  "fs.read_dir": command({ path: text(pathBytes) }, answers<DirEntry[]>("array")),
  "fs.read_file": command({ path: text(pathBytes) }, answers<string>("string")),
  "fs.read_folder_texts": command(
    { path: text(pathBytes), suffix: text(suffixBytes) },
    answers<FolderTextRead[]>("array"),
  ),
  "fs.read_text_file": command({ path: text(pathBytes) }, answers<string>("string")),
  "fs.read_text_head": command(
    { path: text(pathBytes), maxBytes: count() },
    answers<TextHead>("object"),
  ),
  "fs.read_text_files": command(
    { paths: value<"array", string[]>("array") },
    answers<TextFileRead[]>("array"),
  ),
  "fs.stat": command({ path: text(pathBytes) }, answers<FileInfo>("object")),
  /** The data folder's status and every read the host made ahead, once those have ended. */
  "fs.take_reads_ahead": command(none, answers<unknown>("object")),
  // Web requests.
  "http.fetch": command(
    {
      id: count(),
      url: text(urlBytes),
      method: optionalText(),
      /** Header names and values: a list of [name, value] pairs or an object of texts. */
      headers: optional<"any", [string, string][] | Record<string, string>>("any"),
      body: optionalText(textBytes),
      maxBytes: optional<"unsigned", number>("unsigned"),
    },
    answers<HttpHostAnswer>("object"),
  ),
  "http.fetch_cancel": command({ id: count() }),
  // Recordings served to the media engine.
  "media.release": command({ url: text(urlBytes) }),
  "media.serve": command({ path: text(pathBytes) }, answers<{ url: string }>("object")),
  // The system's opener.
  "opener.open_url": command({ url: text(urlBytes) }),
  "opener.reveal_item_in_dir": command({ path: text(pathBytes) }),
  // The tray.
  "tray.new": command({ id: text(), title: optionalText(), menu: listOf(trayItemFields, false) }),
  "tray.remove_by_id": command({ id: text() }),
  "tray.set_menu": command({ id: text(), menu: listOf(trayItemFields, true) }),
  "tray.set_title": command({ id: text(), title: text() }),
  "tray.set_tooltip": command({ id: text(), tooltip: text() }),
  "tray.set_visible": command({ id: text(), visible: flag() }),
  // Windows.
  "webview.create_webview_window": command({ options: record(windowOptionFields) }),
  "window.close": windowCommand(),
  "window.destroy": windowCommand(),
  "window.get_all_windows": command(none, answers<string[]>("array")),
  "window.hide": windowCommand(),
  "window.inner_size": windowCommand(none, answers<{ width: number; height: number }>("object")),
  "window.is_focused": windowCommand(none, answers<boolean>("boolean")),
  "window.is_maximized": windowCommand(none, answers<boolean>("boolean")),
  "window.is_minimized": windowCommand(none, answers<boolean>("boolean")),
  "window.is_visible": windowCommand(none, answers<boolean>("boolean")),
  "window.minimize": windowCommand(),
  "window.outer_position": windowCommand(none, answers<{ x: number; y: number }>("object")),
  "window.outer_size": windowCommand(none, answers<{ width: number; height: number }>("object")),
  "window.scale_factor": windowCommand(none, answers<number>("number")),
  "window.set_always_on_top": windowCommand({ alwaysOnTop: flag() }),
  "window.set_busy": windowCommand({ busy: flag() }),
  "window.set_close_button": windowCommand({
    x: value<"number", number>("number"),
    y: value<"number", number>("number"),
    width: value<"number", number>("number"),
    height: value<"number", number>("number"),
  }),
  "window.set_focus": windowCommand(),
  "window.set_size": windowCommand({
    width: value<"number", number>("number"),
    height: value<"number", number>("number"),
  }),
  "window.set_theme": windowCommand({ theme: optionalText<"light" | "dark">() }),
  "window.show": windowCommand(),
  "window.start_dragging": windowCommand(),
  "window.title": windowCommand(none, answers<string>("string")),
  "window.toggle_maximize": windowCommand(),
  "window.unminimize": windowCommand(),
} as const satisfies Record<string, CommandDecl>;

export type CommandTable = typeof commandTable;
export type CommandName = keyof CommandTable;
/** The commands whose body is raw bytes. */
export type RawCommandName = {
  [K in CommandName]: CommandTable[K] extends { raw: true } ? K : never;
}[CommandName];
export type JsonCommandName = Exclude<CommandName, RawCommandName>;

/** The page-side type of one declared argument. */
export type ValueOf<D> = D extends ArgDecl<ArgKind, boolean, infer T> ? T : never;

type RequiredKeys<F extends Fields> = {
  [K in keyof F]: F[K]["required"] extends true ? K : never;
}[keyof F];

/** The object a page sends for these fields; optional ones may be left out or null. */
export type ValuesOf<F extends Fields> = {
  -readonly [K in RequiredKeys<F>]: ValueOf<F[K]>;
} & { -readonly [K in Exclude<keyof F, RequiredKeys<F>>]?: ValueOf<F[K]> | null };

export type CommandArgs<K extends CommandName> = ValuesOf<CommandTable[K]["args"]>;
export type CommandAnswer<K extends CommandName> =
  CommandTable[K] extends CommandDecl<Fields, infer Answer> ? Answer : never;

/** The argument list of a typed call: optional when the command needs no argument. */
export type CommandArgsParam<K extends CommandName> =
  Record<string, never> extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];
