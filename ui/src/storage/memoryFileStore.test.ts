import { describe, expect, it } from "vitest";
import { fileStoreContract } from "./fileStoreContract";
import { MemoryFileStore } from "./memoryFileStore";

describe("memory store contract", () => {
  it.each(fileStoreContract.map((entry) => [entry.name, entry] as const))("%s", (_name, entry) =>
    entry.run(new MemoryFileStore()),
  );
});

describe("memory store", () => {
  it("reads text only as text and bytes only as bytes", async () => {
    const store = new MemoryFileStore();
    await store.writeBytes("b.bin", new Uint8Array([1]));
    await store.writeText("t.txt", "text");
    expect(await store.readText("b.bin")).toBeUndefined();
    expect(await store.readBytes("t.txt")).toBeUndefined();
    await store.appendText("b.bin", "after");
    expect(await store.readText("b.bin")).toBe("after");
  });

  it("lists folders that exist only as prefixes", async () => {
    const store = new MemoryFileStore();
    await store.writeText("a/b/c.txt", "x");
    expect(await store.list("a")).toEqual(["b"]);
    expect(await store.list("")).toEqual(["a"]);
    expect(store.paths()).toEqual(["a/b/c.txt"]);
    expect(await store.locate("a/b/c.txt")).toBeUndefined();
  });
});
