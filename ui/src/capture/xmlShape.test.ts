import { describe, expect, it } from "vitest";
import { xmlShape } from "./xmlShape";

const unbounded = { nodes: Number.POSITIVE_INFINITY, depth: Number.POSITIVE_INFINITY };

describe("the shape of XML", () => {
  it.each([
    ["an element with its attributes and text", `<a x="1" y='2'>t</a>`, 4, 1],
    ["empty elements", "<w:r/><w:r /><w:r/>", 3, 1],
    ["nested elements, with the texts between them", "<a> <b><c/></b> </a>", 5, 3],
    ["an unquoted value, counted as a name", "<a b=c>", 3, 1],
    ["a quoted value that holds markup", `<a t="<b>x</b>" u='>'/>`, 3, 1],
    [
      "declarations, instructions and comments, but not the text of a CDATA section",
      `<?xml version="1.0"?><!DOCTYPE d><!-- <a><a> --><a><![CDATA[<b><b>]]></a>`,
      2,
      1,
    ],
    ["end tags that close nothing", "</a></a><a><b></b></a>", 2, 2],
    ["a '<' that opens nothing", "<a>1 < 2</a>", 3, 1],
    ["text without markup", "just text", 1, 0],
  ])("counts %s", (_, xml, nodes, depth) => {
    expect(xmlShape(xml, unbounded)).toEqual({ nodes, depth });
  });

  it("stops once it passes a bound", () => {
    const runs = "<w:r/>".repeat(1_000_000);
    expect(xmlShape(runs, { nodes: 10, depth: 5 }).nodes).toBe(11);
    const nested = "<a>".repeat(1_000_000);
    expect(xmlShape(nested, { nodes: 1e9, depth: 5 })).toEqual({ nodes: 6, depth: 6 });
  });
});
