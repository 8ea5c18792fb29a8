// What the browser benchmarks share: Debian's Chromium launched as the page tests launch it,
// and numeric options given as --name=value.
import { chromium } from "playwright-core";

/** Chromium without the background traffic this machine's closed network would refuse. */
export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_BIN ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

/** A positive number given as --name=value, or the fallback. */
export function option(name, fallback) {
  const arg = process.argv.find((a) => a.startsWith(`--${name}=`));
  const value = arg === undefined ? fallback : Number(arg.split("=")[1]);
  if (!(value > 0)) throw new Error(`--${name} must be a positive number`);
  return value;
}
