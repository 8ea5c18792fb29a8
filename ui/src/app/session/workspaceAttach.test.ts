import { describe, expect, it } from "vitest";
import { testController } from "../../canvas/controllerTesting";
import type { Attachment } from "../../model/card";
import { DataStore } from "../../storage/dataStore";
import { MemoryFileStore } from "../../storage/memoryFileStore";
import { taskCard } from "../../storage/testing/cards";
import { attachFiles, attachUrls } from "./workspaceAttach";

const canvasId = "Reading";

async function host(fs = new MemoryFileStore()) {
  const store = new DataStore(fs);
  await store.open();
  const { controller } = testController();
  controller.addCard(taskCard("k1", { title: "Essay" }));
  const errors: unknown[] = [];
  return {
    fs,
    attach: {
      store,
      app: controller,
      current: { id: canvasId, title: canvasId, createdAt: "" },
      reportError: (e: unknown) => errors.push(e),
    },
    errors,
    attachments: (): Attachment[] => controller.scene.cards.get("k1")?.attachments ?? [],
  };
}

describe("attaching files and addresses to a card", () => {
  it("copies each file into the card's attachment folder under a free name", async () => {
    const t = await host();
    const paths = () =>
      t
        .attachments()
        .map((a) => (a.kind === "image" || a.kind === "file" ? [a.kind, a.path] : a.kind));
    await attachFiles(t.attach, "k1", [
      new File(["png"], "photo.png"),
      new File(["a,b"], "table.csv"),
    ]);
    await attachFiles(t.attach, "k1", [new File(["png 2"], "photo.png")]);
    expect(paths()).toEqual([
      ["image", "Attachments/Essay/photo.png"],
      ["file", "Attachments/Essay/table.csv"],
      ["image", "Attachments/Essay/photo 2.png"],
    ]);
    const written = await t.fs.readBytes(`canvases/${canvasId}/Attachments/Essay/table.csv`);
    expect(new TextDecoder().decode(written)).toBe("a,b");
    expect(t.errors).toEqual([]);
  });

  it("removes the copies when the card is gone by the time they are written", async () => {
    const t = await host();
    const written: string[] = [];
    const write = t.fs.writeBytes.bind(t.fs);
    t.fs.writeBytes = (path, data) => {
      written.push(path);
      return write(path, data);
    };
    let release: () => void = () => undefined;
    const slow = new File(["x"], "slow.txt");
    const read = slow.arrayBuffer.bind(slow);
    slow.arrayBuffer = () => new Promise((done) => (release = () => void read().then(done)));
    const pending = attachFiles(t.attach, "k1", [slow]);
    await new Promise((done) => setTimeout(done, 0));
    t.attach.app.removeCard("k1");
    release();
    await pending;
    expect(written).toEqual([`canvases/${canvasId}/Attachments/Essay/slow.txt`]);
    expect(await t.fs.readBytes(written[0])).toBeUndefined();
    expect(t.attachments()).toEqual([]);
  });

  it("reports a failed write and attaches nothing", async () => {
    const fs = new MemoryFileStore();
    const t = await host(fs);
    fs.writeBytes = async () => {
      throw new Error("disk full");
    };
    await attachFiles(t.attach, "k1", [new File(["x"], "a.txt")]);
    expect(t.attachments()).toEqual([]);
    expect(t.errors).toEqual([new Error("disk full")]);
  });

  it("attaches each address as a link titled without its scheme, www and final slash", async () => {
    const t = await host();
    attachUrls(t.attach, "k1", ["https://www.example.com/a/", "http://x.org"]);
    expect(t.attachments().map((a) => (a.kind === "link" ? [a.url, a.title] : a.kind))).toEqual([
      ["https://www.example.com/a/", "example.com/a"],
      ["http://x.org", "x.org"],
    ]);
  });
});
