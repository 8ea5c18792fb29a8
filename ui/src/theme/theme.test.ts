// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RecordedCall } from "../shell/fake";

/** A system colour-scheme preference that the test can switch. */
function fakeSystemScheme(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
  };
  vi.stubGlobal("matchMedia", () => query);
  return {
    switchTo(next: boolean) {
      dark = next;
      for (const listener of listeners) listener();
    },
  };
}

/** The theme module with fresh state, as a page gets it when it loads. */
async function freshTheme() {
  vi.resetModules();
  return import("./theme");
}

function storedCopy() {
  return JSON.parse(localStorage.getItem("hollowmere.theme")!);
}

const rootStyle = () => document.documentElement.style;

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute("style");
  delete document.documentElement.dataset.theme;
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("theme state", () => {
  it("starts from the stored copy's choice and follows the system in mode system", async () => {
    localStorage.setItem(
      "hollowmere.theme",
      JSON.stringify({ settings: { mode: "system", light: "paper", dark: "night" } }),
    );
    const system = fakeSystemScheme(false);
    const theme = await freshTheme();
    const changes = vi.fn();
    theme.onThemeChange(changes);
    await theme.startTheme();
    expect(document.documentElement.dataset.theme).toBe("paper");
    expect(rootStyle().getPropertyValue("--ground")).toBe("#f6f4ee");
    expect(theme.palette.ground).toBe("#f6f4ee");

    system.switchTo(true);
    expect(document.documentElement.dataset.theme).toBe("night");
    expect(rootStyle().getPropertyValue("--card-face")).toBe("#30342e");
    expect(rootStyle().colorScheme).toBe("dark");
    expect(theme.palette.ground).toBe("#202320");
    expect(changes).toHaveBeenCalledTimes(2);
  });

  it("starts light without a readable copy, and writes the copy on start", async () => {
    localStorage.setItem("hollowmere.theme", "{broken");
    fakeSystemScheme(true);
    const theme = await freshTheme();
    await theme.startTheme();
    expect(document.documentElement.dataset.theme).toBe("paper");
    expect(storedCopy()).toEqual({
      settings: { mode: "light", light: "paper", dark: "night" },
      grounds: { light: "#f6f4ee", dark: "#202320" },
    });
  });

  it("rewrites the copy even when the shown theme stays the same", async () => {
    fakeSystemScheme(false);
    const theme = await freshTheme();
    await theme.startTheme();
    const changes = vi.fn();
    theme.onThemeChange(changes);
    await theme.setThemeChoice({ mode: "light", light: "paper", dark: "paper" });
    expect(changes).not.toHaveBeenCalled();
    expect(storedCopy().settings.dark).toBe("paper");
    // A light id in the dark slot does not resolve: the dark ground stays Night's.
    expect(storedCopy().grounds.dark).toBe("#202320");
  });

  it("stops calling a listener once it is removed", async () => {
    fakeSystemScheme(false);
    const theme = await freshTheme();
    const changes = vi.fn();
    const remove = theme.onThemeChange(changes);
    await theme.startTheme();
    remove();
    await theme.setThemeChoice({ mode: "dark", light: "paper", dark: "night" });
    expect(changes).toHaveBeenCalledTimes(1);
  });

  it("keeps working when local storage refuses writes", async () => {
    fakeSystemScheme(false);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    const theme = await freshTheme();
    await theme.startTheme();
    await theme.setThemeChoice({ mode: "dark", light: "paper", dark: "night" });
    expect(document.documentElement.dataset.theme).toBe("night");
  });
});

describe("window appearance", () => {
  /** A fresh theme module in a fake shell that answers the window-theme call as given. */
  async function themeInShell(setWindowTheme: (theme: unknown) => void, inShell = true) {
    vi.resetModules();
    const { FakeShell } = await import("../shell/fake");
    const shell = new FakeShell().answer("window.set_theme", (call: RecordedCall) =>
      setWindowTheme(call.args.theme),
    );
    if (inShell) shell.install();
    const themeCalls = () => shell.callsOf("window.set_theme").map((call) => [call.args.theme]);
    return { shell, themeCalls, theme: await import("./theme") };
  }

  it("is set on start and when the mode changes, not when only a theme id changes", async () => {
    fakeSystemScheme(false);
    const { themeCalls, theme } = await themeInShell(() => {});
    await theme.startTheme();
    await theme.setThemeChoice({ mode: "light", light: "paper", dark: "x" });
    await theme.setThemeChoice({ mode: "system", light: "paper", dark: "x" });
    await theme.setThemeChoice({ mode: "dark", light: "paper", dark: "x" });
    expect(themeCalls()).toEqual([["light"], [null], ["dark"]]);
  });

  it("warns and still applies the theme when the call is refused", async () => {
    fakeSystemScheme(false);
    const { theme } = await themeInShell(() => {
      throw new Error("not granted");
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await theme.setThemeChoice({ mode: "dark", light: "paper", dark: "night" });
    expect(warn).toHaveBeenCalledWith("The window's theme could not be set", expect.any(Error));
    expect(document.documentElement.dataset.theme).toBe("night");
  });

  it("is never asked outside the shell", async () => {
    fakeSystemScheme(false);
    const { themeCalls, theme } = await themeInShell(() => {}, false);
    await theme.startTheme();
    expect(themeCalls()).toEqual([]);
  });
});
