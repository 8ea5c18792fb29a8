// How much an XML text holds and how deep it nests, read in one pass without building it: what
// an XML reader that builds the whole tree would make of it, known before it is handed one.

export interface XmlShape {
  /** Elements, attributes and texts: the nodes a reader of the whole tree makes. */
  nodes: number;
  /** The deepest nesting of its elements. */
  depth: number;
}

const lessThan = 0x3c;
const greaterThan = 0x3e;
const slash = 0x2f;
const doubleQuote = 0x22;
const singleQuote = 0x27;
const equals = 0x3d;

const isSpace = (c: number) => c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0d;
/** A character that may be part of an element's or attribute's name. */
const isNameChar = (c: number) =>
  !isSpace(c) &&
  c !== lessThan &&
  c !== greaterThan &&
  c !== slash &&
  c !== equals &&
  c !== doubleQuote &&
  c !== singleQuote;

/** The index just past `end` found from `from`, or the text's end when there is none. */
function after(text: string, end: string, from: number): number {
  const found = text.indexOf(end, from);
  return found === -1 ? text.length : found + end.length;
}

/**
 * The shape of an XML text. It counts at least what a reader would build from it (for markup
 * that is not well-formed, more), and stops as soon as it passes either bound, whose count it
 * then answers as it stood.
 */
export function xmlShape(text: string, most: XmlShape): XmlShape {
  let nodes = 0;
  let depth = 0;
  let deepest = 0;
  let at = 0;
  while (at < text.length && nodes <= most.nodes && deepest <= most.depth) {
    const lt = text.indexOf("<", at);
    if (lt !== at) nodes += 1; // the text before the tag, or after the last one
    if (lt === -1) break;
    const next = text.charCodeAt(lt + 1);
    if (text.startsWith("<!--", lt)) at = after(text, "-->", lt + 4);
    else if (text.startsWith("<![CDATA[", lt)) {
      nodes += 1;
      at = after(text, "]]>", lt + 9);
    } else if (text.startsWith("<?", lt)) at = after(text, "?>", lt + 2);
    else if (text.startsWith("<!", lt)) at = after(text, ">", lt + 2);
    else if (next === slash) {
      depth = Math.max(0, depth - 1);
      at = after(text, ">", lt + 2);
    } else if (isNameChar(next)) {
      // An element: its name and each attribute's name and value are runs of name
      // characters, quoted values skipped. Each run counts; the tag ends at a ">" outside quotes.
      let i = lt + 1;
      let inRun = false;
      let selfClosing = false;
      for (; i < text.length; i++) {
        const c = text.charCodeAt(i);
        if (c === doubleQuote || c === singleQuote) {
          const close = text.indexOf(c === doubleQuote ? '"' : "'", i + 1);
          i = close === -1 ? text.length : close;
          inRun = false;
          selfClosing = false;
        } else if (c === greaterThan) {
          break;
        } else {
          const name = isNameChar(c);
          if (name && !inRun) nodes += 1;
          inRun = name;
          if (!isSpace(c)) selfClosing = c === slash;
        }
      }
      deepest = Math.max(deepest, depth + 1);
      if (!selfClosing) depth += 1;
      at = i + 1;
    } else {
      at = lt + 1; // a "<" that opens nothing
    }
  }
  return { nodes, depth: deepest };
}
