// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ShellHost } from "../controls/shell";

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
  delete (window as unknown as Record<string, unknown>).__PELLORY_INTERNALS__;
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
  /** A fresh theme module whose shell host answers the window-theme call as given. */
  async function themeInShell(setWindowTheme: ShellHost["setWindowTheme"], inShell = true) {
    if (inShell) (window as unknown as Record<string, unknown>).__PELLORY_INTERNALS__ = {};
    const host: ShellHost = {
      openUrl: vi.fn(),
      invoke: vi.fn(),
      setWindowTheme: vi.fn(setWindowTheme),
    };
    vi.resetModules();
    (await import("../controls/shell")).useShellHost(host);
    return { host, theme: await import("./theme") };
  }

  it("is set on start and when the mode changes, not when only a theme id changes", async () => {
    fakeSystemScheme(false);
    const { host, theme } = await themeInShell(async () => {});
    await theme.startTheme();
    await theme.setThemeChoice({ mode: "light", light: "paper", dark: "x" });
    await theme.setThemeChoice({ mode: "system", light: "paper", dark: "x" });
    await theme.setThemeChoice({ mode: "dark", light: "paper", dark: "x" });
    expect(vi.mocked(host.setWindowTheme).mock.calls).toEqual([["light"], [null], ["dark"]]);
  });

  it("warns and still applies the theme when the call is refused", async () => {
    fakeSystemScheme(false);
    const { theme } = await themeInShell(async () => {
      throw new Error("not granted");
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await theme.setThemeChoice({ mode: "dark", light: "paper", dark: "night" });
    expect(warn).toHaveBeenCalledWith("The window's theme could not be set", expect.any(Error));
    expect(document.documentElement.dataset.theme).toBe("night");
  });

  it("is never asked outside the shell", async () => {
    fakeSystemScheme(false);
    const { host, theme } = await themeInShell(async () => {}, false);
    await theme.startTheme();
    expect(host.setWindowTheme).not.toHaveBeenCalled();
  });
});

describe("pointer setting", () => {
  async function freshPointers() {
    vi.resetModules();
    return import("./pointers");
  }

  it("applies the stored choice and follows other windows' changes", async () => {
    localStorage.setItem("hollowmere.systemPointers", "true");
    const pointers = await freshPointers();
    pointers.followPointerSetting();
    expect(rootStyle().getPropertyValue("--pointer-open-hand")).toBe("grab");

    localStorage.setItem("hollowmere.systemPointers", "false");
    window.dispatchEvent(new StorageEvent("storage", { key: "hollowmere.systemPointers" }));
    expect(rootStyle().getPropertyValue("--pointer-open-hand")).toBe(
      'url("/pointers/open-hand.svg") 16 16, grab',
    );
  });

  it("counts only the text true as on, and stores the choice", async () => {
    localStorage.setItem("hollowmere.systemPointers", "yes");
    const pointers = await freshPointers();
    pointers.followPointerSetting();
    expect(rootStyle().getPropertyValue("--pointer-cross")).toMatch(/^url/);
    pointers.setSystemPointers(true);
    expect(localStorage.getItem("hollowmere.systemPointers")).toBe("true");
    expect(rootStyle().getPropertyValue("--pointer-cross")).toBe("crosshair");
  });
});
