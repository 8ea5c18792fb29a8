import { describe, expect, it } from "vitest";
import {
  decodeEntities,
  hasJsonLdType,
  jsonLdCount,
  jsonLdNames,
  jsonLdObjects,
  jsonLdText,
  metaContent,
} from "./pageMeta";

describe("meta tags", () => {
  it("finds the content whichever attribute comes first, decoded and trimmed", () => {
    const cases: [string, string, string | undefined][] = [
      [`<meta property="og:title" content=" Fish &amp; Chips ">`, "og:title", "Fish & Chips"],
      [`<META content='Later' NAME='og:title'/>`, "og:title", "Later"],
      [`<meta content="first" name="x"><meta name="x" content="second">`, "x", "second"],
      [`<meta name="x" content=""><meta content="kept" name="x">`, "x", "kept"],
      [
        `<meta name="og:titles" content="no"><metadata name="x" content="no">`,
        "og:title",
        undefined,
      ],
      [`<meta name="x" content="a`, "x", undefined],
    ];
    for (const [html, name, expected] of cases)
      expect(metaContent(html, name), html).toBe(expected);
  });

  it("decodes numeric and the common named references only", () => {
    expect(decodeEntities("&#x41;&#66;&Amp;&LT;&nbsp;&apos;&copy;&#x110000;")).toBe(
      "AB&< '&copy;&#x110000;",
    );
  });
});

describe("JSON-LD", () => {
  it("reads every block in order: arrays, graphs and CDATA-wrapped ones, skipping broken ones", () => {
    const html = `
      <script type="application/ld+json">/* <![CDATA[ */ {"@type":"Book","name":"A"} /* ]]> */</script>
      <script type='APPLICATION/LD+JSON'>{"@graph":[{"@type":"Person"},3,{"@type":["Movie","X"]}]}</script>
      <script type="application/ld+json">{broken</script>
      <script>{"@type":"Ignored"}</script>
      <script type="application/ld+json">[{"@type":"Last"},"text"]</script>`;
    const objects = jsonLdObjects(html);
    expect(objects.map((o) => o["@type"])).toEqual(["Book", "Person", ["Movie", "X"], "Last"]);
    expect(hasJsonLdType(objects[2], "Movie")).toBe(true);
    expect(hasJsonLdType(objects[0], "Movie")).toBe(false);
  });

  it("reads fields by their rules", () => {
    const object = { name: "  Dune ", blank: " ", pages: "412", zero: "0", neg: -2, n: 12.5 };
    expect([jsonLdText(object, "name"), jsonLdText(object, "blank")]).toEqual(["Dune", undefined]);
    expect(["pages", "zero", "neg", "n", "name"].map((k) => jsonLdCount(object, k))).toEqual([
      412,
      0,
      undefined,
      12.5,
      undefined,
    ]);
    expect(jsonLdNames([" Ann ", { name: "Bo" }, { name: " " }, 3, ""])).toEqual(["Ann", "Bo"]);
    expect(jsonLdNames("Solo")).toEqual(["Solo"]);
  });
});
