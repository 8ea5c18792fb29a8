import type { CommandAnswer, CommandArgsParam, JsonCommandName } from "../commandTable";

/** Calls one host command with a JSON argument object; rejects with the host's one error text. */
export type Invoke = <K extends JsonCommandName>(
  command: K,
  ...args: CommandArgsParam<K>
) => Promise<CommandAnswer<K>>;

/** Bytes from the base64 text in which the host sends them inside a JSON answer. */
export function bytesFromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
