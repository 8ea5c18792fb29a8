// Writing and showing Markdown: the editing field, the renderer and the read-only preview.
export { MarkdownField } from "./field";
export { createMarkdownEditor, markdownHighlightStyle, type MarkdownEditorOptions } from "./editor";
export { enableTaskBoxes, renderMarkdownTree, type ImageAddresses } from "./render";
export { MarkdownPreview, type PreviewImages } from "./preview";
export { bookLinkHref, parseBookLink, type BookLink } from "./bookLinks";
export { isAllowedImageAddress, isContainedImagePath } from "./imagePaths";
