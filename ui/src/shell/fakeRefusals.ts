// What the host refuses before a command runs, for the fake shell: a command its table does not
// declare, and an argument missing or of the wrong kind, in the host's own words:
//   "unknown command: X"
//   "command X: argument `key` must be a string of at most 4096 bytes"
//   "command X: argument `menu[2].id` must be a string of at most 4096 bytes"
// Only the declared keys are checked, as on the host: others pass unread.
import { commandTable, type ArgDecl, type Fields } from "./commandTable";

const utf8 = new TextEncoder();

/** JSON writes larger whole numbers with an exponent, which the host reads as a fraction. */
const largestPlainInteger = 1e21;

function isCommandName(command: string): command is keyof typeof commandTable {
  return Object.hasOwn(commandTable, command);
}

/** The host's words for what a declared argument must be. */
function kindText(decl: ArgDecl): string {
  switch (decl.kind) {
    case "string":
      return decl.maxBytes > 0 ? `a string of at most ${decl.maxBytes} bytes` : "a string";
    case "boolean":
      return "a boolean";
    case "number":
      return "a number";
    case "unsigned":
      return "an unsigned integer";
    case "object":
      return "an object";
    case "array":
      return "an array";
    case "any":
      return "a JSON value";
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function hasKind(value: unknown, decl: ArgDecl): boolean {
  switch (decl.kind) {
    case "string":
      return (
        typeof value === "string" &&
        (decl.maxBytes === 0 || utf8.encode(value).length <= decl.maxBytes)
      );
    case "boolean":
      return typeof value === "boolean";
    case "number":
      return typeof value === "number";
    case "unsigned":
      return (
        typeof value === "number" &&
        Number.isInteger(value) &&
        value >= 0 &&
        value < largestPlainInteger
      );
    case "object":
      return isObject(value);
    case "array":
      return Array.isArray(value);
    case "any":
      return true;
  }
}

function refusal(command: string, path: string, kind: string): string {
  return `command ${command}: argument \`${path}\` must be ${kind}`;
}

function fieldsRefusal(
  command: string,
  path: string,
  object: Record<string, unknown>,
  fields: Fields,
): string | null {
  for (const [key, decl] of Object.entries(fields)) {
    const found = valueRefusal(command, `${path}.${key}`, object[key], decl);
    if (found !== null) return found;
  }
  return null;
}

function valueRefusal(command: string, path: string, value: unknown, decl: ArgDecl): string | null {
  if (value === undefined || value === null) {
    return decl.required && decl.kind !== "any" ? refusal(command, path, kindText(decl)) : null;
  }
  if (!hasKind(value, decl)) return refusal(command, path, kindText(decl));
  const fields = decl.fields;
  if (fields === undefined || Object.keys(fields).length === 0) return null;
  if (!Array.isArray(value))
    return fieldsRefusal(command, path, value as Record<string, unknown>, fields);
  for (const [index, item] of value.entries()) {
    const itemPath = `${path}[${index}]`;
    if (!isObject(item)) return refusal(command, itemPath, "an object");
    const found = fieldsRefusal(command, itemPath, item, fields);
    if (found !== null) return found;
  }
  return null;
}

/**
 * What the host would answer instead of running `command` with `args`, or null when it would run
 * it. The arguments are read as the host receives them: through JSON, so an undefined field is
 * absent and a number that is not finite is null.
 */
export function hostRefusal(command: string, args: Record<string, unknown>): string | null {
  if (!isCommandName(command)) return `unknown command: ${command}`;
  const sent = JSON.parse(JSON.stringify(args) ?? "{}") as unknown;
  const received = isObject(sent) ? sent : {};
  for (const [key, decl] of Object.entries(commandTable[command].args as Fields)) {
    const found = valueRefusal(command, key, received[key], decl);
    if (found !== null) return found;
  }
  return null;
}

/** True when the host's table declares `command`. */
export function isDeclaredCommand(command: string): boolean {
  return isCommandName(command);
}
