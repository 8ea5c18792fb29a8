// The window hears that the page works through a paste from the paste until what was pasted is
// taken, once for pastes that overlap: a quit meanwhile waits for the page rather than take it
// for stuck.
import { afterEach, expect, it } from "vitest";
import { FakeShell } from "../shell/fake";
import { tellPasteWork, type PasteTarget } from "./pasteWork";

afterEach(() => new FakeShell().uninstall());

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

it("tells the window from the first paste until what every paste handed on is taken", async () => {
  const shell = new FakeShell().install();
  const told = () => shell.callsOf("window.set_busy").map((call) => call.args.busy);
  const page = new EventTarget();
  let taking = Promise.resolve();
  const handed: (() => void)[] = [];
  tellPasteWork(page as unknown as PasteTarget, () => taking);
  // A large paste being filed, and a second paste while it is.
  taking = new Promise((done) => handed.push(done));
  page.dispatchEvent(new Event("paste"));
  expect(told()).toEqual([true]);
  await settle();
  page.dispatchEvent(new Event("paste"));
  await settle();
  expect(told()).toEqual([true]);
  handed[0]!();
  await settle();
  expect(told()).toEqual([true, false]);
  // A paste a field took itself hands nothing on: its work ends with the event's task.
  taking = Promise.resolve();
  page.dispatchEvent(new Event("paste"));
  await settle();
  await settle();
  expect(told()).toEqual([true, false, true, false]);
});
