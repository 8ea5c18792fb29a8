// Links into the book being read: "#/" followed by a path inside the book, and optionally
// "#" and a fragment.

const bookLinkPrefix = "#/";

export interface BookLink {
  path: string;
  fragment?: string;
}

export function bookLinkHref(path: string, fragment?: string): string {
  return bookLinkPrefix + path + (fragment !== undefined ? "#" + fragment : "");
}

export function parseBookLink(address: string): BookLink | undefined {
  if (!address.startsWith(bookLinkPrefix)) return undefined;
  const rest = address.slice(bookLinkPrefix.length);
  const mark = rest.indexOf("#");
  return mark === -1
    ? { path: rest }
    : { path: rest.slice(0, mark), fragment: rest.slice(mark + 1) };
}
