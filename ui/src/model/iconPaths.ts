// Icon path data from the Lucide icon set (ISC licence), each icon one or more stroke
// paths in a 24 × 24 box. Lucide draws some shapes as circles, rectangles and lines;
// they are turned into path data here so that every icon is drawn the same way, on the
// page and on the canvas.
import {
  Archive,
  ArchiveRestore,
  ArrowLeftRight,
  AudioLines,
  Book,
  BookOpen,
  Bot,
  Calendar,
  Check,
  ChevronDown,
  ChevronLeft,
  ChevronRight,
  CircleHelp,
  Clock,
  Ellipsis,
  ExternalLink,
  File,
  Film,
  Folder,
  Frame,
  Hourglass,
  Info,
  Keyboard,
  LayoutGrid,
  Link,
  List,
  ListTree,
  Maximize,
  Megaphone,
  Mic,
  Minus,
  MoveUpRight,
  Palette,
  Paperclip,
  Pencil,
  PencilLine,
  PictureInPicture2,
  Pin,
  Play,
  Plus,
  Redo2,
  RotateCcw,
  Scaling,
  ScrollText,
  Search,
  Settings,
  Settings2,
  SlidersHorizontal,
  Star,
  StickyNote,
  TableOfContents,
  Text,
  Trash2,
  Type,
  Undo2,
  X,
  ZoomIn,
} from "lucide";

type IconNode = [tag: string, attributes: Record<string, string | number | undefined>][];

const num = (attributes: Record<string, string | number | undefined>, key: string) =>
  Number(attributes[key] ?? 0);

function roundedRectPath(x: number, y: number, w: number, h: number, rx: number, ry: number) {
  if (rx <= 0 && ry <= 0) return `M${x} ${y}h${w}v${h}h${-w}Z`;
  const r = Math.min(rx || ry, w / 2);
  const s = Math.min(ry || rx, h / 2);
  return (
    `M${x + r} ${y}h${w - 2 * r}a${r} ${s} 0 0 1 ${r} ${s}v${h - 2 * s}` +
    `a${r} ${s} 0 0 1 ${-r} ${s}h${-(w - 2 * r)}a${r} ${s} 0 0 1 ${-r} ${-s}` +
    `v${-(h - 2 * s)}a${r} ${s} 0 0 1 ${r} ${-s}Z`
  );
}

function ellipsePath(cx: number, cy: number, rx: number, ry: number): string {
  return `M${cx - rx} ${cy}a${rx} ${ry} 0 1 0 ${2 * rx} 0a${rx} ${ry} 0 1 0 ${-2 * rx} 0`;
}

function pointsPath(points: string, close: boolean): string {
  const numbers = points
    .trim()
    .split(/[\s,]+/)
    .map(Number);
  const pairs: string[] = [];
  for (let i = 0; i + 1 < numbers.length; i += 2) pairs.push(`${numbers[i]} ${numbers[i + 1]}`);
  return `M${pairs.join("L")}${close ? "Z" : ""}`;
}

/** One element of a Lucide icon as path data. */
export function elementPath(tag: string, a: Record<string, string | number | undefined>): string {
  switch (tag) {
    case "path":
      return String(a.d ?? "");
    case "circle":
      return ellipsePath(num(a, "cx"), num(a, "cy"), num(a, "r"), num(a, "r"));
    case "ellipse":
      return ellipsePath(num(a, "cx"), num(a, "cy"), num(a, "rx"), num(a, "ry"));
    case "rect":
      return roundedRectPath(
        num(a, "x"),
        num(a, "y"),
        num(a, "width"),
        num(a, "height"),
        num(a, "rx"),
        num(a, "ry"),
      );
    case "line":
      return `M${num(a, "x1")} ${num(a, "y1")}L${num(a, "x2")} ${num(a, "y2")}`;
    case "polyline":
    case "polygon":
      return pointsPath(String(a.points ?? ""), tag === "polygon");
    default:
      return "";
  }
}

function pathsOf(icon: IconNode): string[] {
  return icon.map(([tag, attributes]) => elementPath(tag, attributes)).filter((d) => d !== "");
}

const lucideByName = {
  zoom: ZoomIn,
  scroll: ScrollText,
  plus: Plus,
  minus: Minus,
  search: Search,
  undo: Undo2,
  redo: Redo2,
  fit: Maximize,
  chevron: ChevronDown,
  left: ChevronLeft,
  right: ChevronRight,
  grid: LayoutGrid,
  close: X,
  contents: TableOfContents,
  pages: BookOpen,
  canvas: Frame,
  check: Check,
  label: Type,
  arrow: MoveUpRight,
  flip: ArrowLeftRight,
  more: Ellipsis,
  text: Text,
  slider: SlidersHorizontal,
  folder: Folder,
  trash: Trash2,
  calendar: Calendar,
  clock: Clock,
  rotate: RotateCcw,
  archive: Archive,
  restore: ArchiveRestore,
  index: ListTree,
  book: Book,
  film: Film,
  link: Link,
  file: File,
  note: StickyNote,
  play: Play,
  mic: Mic,
  audio: AudioLines,
  list: List,
  draw: PencilLine,
  paperclip: Paperclip,
  star: Star,
  pin: Pin,
  popOut: PictureInPicture2,
  gear: Settings,
  help: CircleHelp,
  megaphone: Megaphone,
  size: Scaling,
  edit: Pencil,
  controls: Settings2,
  hourglass: Hourglass,
  palette: Palette,
  bot: Bot,
  keyboard: Keyboard,
  info: Info,
  external: ExternalLink,
} satisfies Record<string, IconNode>;

export type IconName = keyof typeof lucideByName;

/** Every icon's stroke paths, by name. */
export const iconPaths: Readonly<Record<IconName, readonly string[]>> = Object.freeze(
  Object.fromEntries(
    Object.entries(lucideByName).map(([name, icon]) => [name, Object.freeze(pathsOf(icon))]),
  ) as Record<IconName, readonly string[]>,
);

/** Single paths for drawing on the canvas, where one path is one stroke call. */
export const paperclipIconPath = iconPaths.paperclip.join(" ");
export const pencilIconPath = iconPaths.edit.join(" ");
export const starIconPath = iconPaths.star.join(" ");
export const popOutIconPath = iconPaths.popOut.join(" ");
export const pinIconPath = iconPaths.pin.join(" ");
