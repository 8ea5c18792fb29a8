// A value made the first time it is asked for. The page's `Intl` formatters are made this way:
// the first one a page makes loads the system's locale data, which would otherwise hold up the
// main script before the window shows anything.

/** A function that makes the value on its first call and answers the same value after. */
export function madeOnce<T>(make: () => T): () => T {
  let made: { value: T } | undefined;
  return () => {
    made ??= { value: make() };
    return made.value;
  };
}
