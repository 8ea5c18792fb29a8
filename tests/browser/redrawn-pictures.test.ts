// Pictures of a document are decoded in the process that reads it and drawn anew there, so that
// the windows only ever decode pictures that process made: a book's picture or cover comes back
// as a PNG or JPEG of at most 2,048 pixels across, and one that claims more pixels than a picture
// may have in its own header is left out before it is decoded.
import { afterAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { blankPage, useChromium } from "./harness";

const served = useChromium();
let page: Page | undefined;
afterAll(async () => {
  await page?.close();
});

async function pageWithPictures(): Promise<Page> {
  page ??= await blankPage(served.browser, served.site);
  return page;
}

interface Redrawn {
  type: string;
  width: number;
  height: number;
}

/**
 * Draws a picture of `width` × `height` in the page, encodes it as `type` (its header then made
 * to claim `claimed` pixels across, when given), and redraws it as a book's picture.
 */
async function redrawn(
  type: string,
  width: number,
  height: number,
  claimed?: number,
): Promise<Redrawn | null> {
  const shown = await pageWithPictures();
  return shown.evaluate(`(async () => {
    const { redrawnPicture } = await import("/src/documentProcess/pictures.ts");
    const { pictureBytes } = await import("/src/documentProcess/protocol.ts");
    const canvas = new OffscreenCanvas(${width}, ${height});
    const context = canvas.getContext("2d");
    context.fillStyle = "#3a6";
    context.fillRect(0, 0, ${width}, ${height});
    context.fillStyle = "#fff";
    context.fillRect(${width} / 4, ${height} / 4, ${width} / 2, ${height} / 2);
    const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: "${type}" })).arrayBuffer());
    const claimed = ${claimed ?? "undefined"};
    if (claimed !== undefined) new DataView(bytes.buffer).setUint32(16, claimed);
    const picture = await redrawnPicture(bytes, "${type}");
    if (picture === undefined) return null;
    const bitmap = await createImageBitmap(new Blob([pictureBytes(picture.data)], { type: picture.type }));
    return { type: picture.type, width: bitmap.width, height: bitmap.height };
  })()`);
}

describe("a book's pictures drawn anew", () => {
  it.each([
    ["a small drawing", "image/png", 300, 200, { type: "image/png", width: 300, height: 200 }],
    [
      "a photograph's size of drawing",
      "image/png",
      4000,
      3000,
      { type: "image/png", width: 2048, height: 1536 },
    ],
    ["a tall picture", "image/jpeg", 500, 5000, { width: 205, height: 2048 }],
  ] as const)(
    "%s comes back as a picture of its own at most 2,048 across",
    async (_, type, width, height, expected) => {
      expect(await redrawn(type, width, height)).toMatchObject(expected);
    },
  );

  it("leaves out a PNG whose header claims more pixels than a picture may have", async () => {
    expect(await redrawn("image/png", 64, 64, 40_000)).toBeNull();
  });

  it("leaves out what is no picture", async () => {
    const shown = await pageWithPictures();
    const none = await shown.evaluate(`(async () => {
      const { redrawnPicture } = await import("/src/documentProcess/pictures.ts");
      return (await redrawnPicture(new TextEncoder().encode("not a picture"), "image/png")) ?? null;
    })()`);
    expect(none).toBeNull();
  });
});
