// Reading and shortening author texts such as "A. Writer, Jr., B. Author".

const nameSuffixes = new Set(["jr", "sr", "ii", "iii", "iv", "phd", "ph.d", "md"]);

function isNameSuffix(piece: string): boolean {
  const bare = piece.endsWith(".") ? piece.slice(0, -1) : piece;
  return nameSuffixes.has(bare.toLowerCase());
}

/** The author names of a comma-separated text; suffixes such as "Jr." stay with their name. */
export function splitAuthors(text: string): string[] {
  const names: string[] = [];
  for (const raw of text.split(",")) {
    const piece = raw.trim();
    if (piece === "") continue;
    if (isNameSuffix(piece) && names.length > 0) {
      names[names.length - 1] = `${names[names.length - 1]}, ${piece}`;
    } else if (isNameSuffix(piece) || !names.includes(piece)) {
      names.push(piece);
    }
  }
  return names;
}

/** One or two names as they are; more as the first name and a count of the others. */
export function shortAuthorList(text: string): string {
  const names = splitAuthors(text);
  if (names.length <= 2) return names.join(", ");
  return `${names[0]} and ${names.length - 1} others`;
}
