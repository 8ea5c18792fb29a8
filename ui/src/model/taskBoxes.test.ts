import { describe, expect, it } from "vitest";
import { parseMarkdown, TaskToggleQueue, toggleMarkdownTask, toggleTaskOrKeep } from "./taskBoxes";

describe("toggleMarkdownTask", () => {
  it.each([
    ["- [ ] a\n- [x] b", 1, "- [ ] a\n- [ ] b"],
    ["- [ ] a\n- [x] b", 0, "- [x] a\n- [x] b"],
    ["- [ ] a\n- [x] b", 2, undefined],
    ["- [ ] a", -1, undefined],
    ["~~~\n- [ ] x\n~~~\n- [ ] y", 0, "~~~\n- [ ] x\n~~~\n- [x] y"],
    ["1. [ ] one\n2) [X] two", 1, "1. [ ] one\n2) [ ] two"],
    ["1. [ ] one\n\n2) [X] two", 0, "1. [x] one\n\n2) [X] two"],
    ["* [ ] star\n+ [x] plus", 1, "* [ ] star\n+ [ ] plus"],
    ["- plain\n  - [ ] nested", 0, "- plain\n  - [x] nested"],
    ["> - [ ] quoted", 0, "> - [x] quoted"],
    ["- [ ] a `- [ ] b`", 1, undefined],
    ["Text - [ ] not a task", 0, undefined],
  ])("toggleMarkdownTask(%j, %d) is %j", (text, n, flipped) => {
    expect(toggleMarkdownTask(text, n)).toBe(flipped);
  });

  it("keeps the text when there is no such box", () => {
    expect(toggleTaskOrKeep("no boxes", 0)).toBe("no boxes");
  });

  it("parses with the GitHub extensions and keeps positions", () => {
    const tree = parseMarkdown("| a |\n|---|\n| b |\n\n~~gone~~ https://x.org");
    expect(tree.children.map((node) => node.type)).toEqual(["table", "paragraph"]);
    expect(tree.children[1].position?.start.offset).toBe(19);
  });
});

/** A file in memory whose reads and writes can be made to fail. */
function memoryFile(initial: string) {
  const file = {
    text: initial,
    writes: 0,
    failRead: false,
    failWrites: 0,
    access: {
      read: async () => {
        if (file.failRead) throw new Error("unreadable");
        return file.text;
      },
      write: async (text: string) => {
        if (file.failWrites > 0) {
          file.failWrites--;
          throw new Error("disk full");
        }
        file.writes++;
        file.text = text;
      },
    },
  };
  return file;
}

describe("TaskToggleQueue", () => {
  it("lets the second of two quick clicks on a stale view change nothing", async () => {
    const file = memoryFile("- [ ] a");
    const queue = new TaskToggleQueue();
    const first = queue.tick(0, "- [ ] a", file.access);
    const second = queue.tick(0, "- [ ] a", file.access);
    expect(await first).toBe("- [x] a");
    expect(await second).toBe("- [x] a");
    expect(file.text).toBe("- [x] a");
    expect(file.writes).toBe(1);
  });

  it("flips the box back on a click made after the view caught up", async () => {
    const file = memoryFile("- [ ] a");
    const queue = new TaskToggleQueue();
    const shown = await queue.tick(0, "- [ ] a", file.access);
    expect(await queue.tick(0, shown, file.access)).toBe("- [ ] a");
    expect(file.writes).toBe(2);
  });

  it("answers the file's text when it was changed elsewhere", async () => {
    const file = memoryFile("- [ ] a\n- [ ] b");
    const queue = new TaskToggleQueue();
    expect(await queue.tick(0, "- [ ] a", file.access)).toBe("- [ ] a\n- [ ] b");
    expect(file.writes).toBe(0);
  });

  it("answers the shown text when the read fails", async () => {
    const file = memoryFile("- [ ] a");
    file.failRead = true;
    expect(await new TaskToggleQueue().tick(0, "- [ ] a", file.access)).toBe("- [ ] a");
    expect(file.writes).toBe(0);
  });

  it("rejects a failed write and goes on with the next click", async () => {
    const file = memoryFile("- [ ] a");
    const queue = new TaskToggleQueue();
    file.failWrites = 1;
    const failed = queue.tick(0, "- [ ] a", file.access);
    const next = queue.tick(0, "- [ ] a", file.access);
    await expect(failed).rejects.toThrow("disk full");
    expect(await next).toBe("- [x] a");
  });
});
