// The names, order and icons of the kinds of cards.
import type { DisplayKind } from "./card";
import type { IconName } from "./iconPaths";

export const kindLabels: Readonly<Record<DisplayKind, string>> = Object.freeze({
  task: "Task",
  note: "Note",
  article: "Article",
  document: "Document",
  book: "Book",
  video: "Video",
  audio: "Audio",
  playlist: "Playlist",
  podcast: "Podcast",
  film: "Film",
  series: "Series",
  course: "Course",
});

export const kindPluralLabels: Readonly<Record<DisplayKind, string>> = Object.freeze({
  task: "Tasks",
  note: "Notes",
  article: "Articles",
  document: "Documents",
  book: "Books",
  video: "Videos",
  audio: "Audio",
  playlist: "Playlists",
  podcast: "Podcasts",
  film: "Films",
  series: "Series",
  course: "Courses",
});

/** The order in which lists sort and group cards by kind. */
export const kindOrder: readonly DisplayKind[] = Object.freeze([
  "book",
  "film",
  "series",
  "article",
  "document",
  "video",
  "playlist",
  "podcast",
  "audio",
  "course",
  "task",
]);

/** The kind filter's order: notes right after documents. */
export const kindFilterOrder: readonly DisplayKind[] = Object.freeze([
  "book",
  "film",
  "series",
  "article",
  "document",
  "note",
  "video",
  "playlist",
  "podcast",
  "audio",
  "course",
  "task",
]);

export const kindIcons: Readonly<Record<DisplayKind, IconName>> = Object.freeze({
  note: "note",
  book: "book",
  film: "film",
  series: "film",
  article: "link",
  document: "file",
  video: "play",
  playlist: "list",
  podcast: "mic",
  audio: "audio",
  course: "list",
  task: "draw",
});

export const seriesStatusLabels: Readonly<Record<string, string>> = Object.freeze({
  returning: "Returning series",
  "in production": "In production",
  ended: "Ended",
  canceled: "Cancelled",
});
