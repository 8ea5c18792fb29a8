// The options every benchmark script takes: --quick for its smallest sizes and one round (how
// `make test` runs each bench, to see that it still works: no figure of a quick run means
// anything), and sizes given as --name=value, which win over both.
export const quick = process.argv.includes("--quick");

/** The text given as --name=value, or undefined. */
export function given(name) {
  const arg = process.argv.find((a) => a.startsWith(`--${name}=`));
  return arg === undefined ? undefined : arg.slice(name.length + 3);
}

/** A positive number given as --name=value, else the full run's value or the quick run's. */
export function option(name, full, quickValue = full) {
  const text = given(name);
  const value = text === undefined ? (quick ? quickValue : full) : Number(text);
  if (!(value > 0)) throw new Error(`--${name} must be a positive number`);
  return value;
}

/**
 * Positive numbers given as --name=a,b,c, else the full run's list or the quick run's (the
 * full run's first, smallest, size unless told otherwise).
 */
export function numbers(name, full, quickValue = full.slice(0, 1)) {
  const text = given(name);
  const values = text === undefined ? (quick ? quickValue : full) : text.split(",").map(Number);
  if (values.length === 0 || !values.every((value) => value > 0)) {
    throw new Error(`--${name} must be positive numbers separated by commas`);
  }
  return values;
}
