// Copies the interface and hand fonts with their licence texts from their npm packages
// into ui/public/fonts/, where the build serves them under /fonts. Run before every build,
// so the copies always match the installed packages and never need to be committed.
import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
const fontsDir = join(dirname(fileURLToPath(import.meta.url)), "..", "public", "fonts");

/** The folder of an installed package, found through its package.json. */
function packageDir(name) {
  return dirname(require.resolve(`${name}/package.json`));
}

const dmSans = packageDir("@fontsource-variable/dm-sans");
const patrickHand = packageDir("@fontsource/patrick-hand");

/** Source file (in a package) to the name it is served under. */
const copies = [
  [join(dmSans, "files", "dm-sans-latin-wght-normal.woff2"), "dm-sans-variable-latin.woff2"],
  [
    join(dmSans, "files", "dm-sans-latin-ext-wght-normal.woff2"),
    "dm-sans-variable-latin-ext.woff2",
  ],
  [join(dmSans, "LICENSE"), "DM-Sans-OFL.txt"],
  [
    join(patrickHand, "files", "patrick-hand-latin-400-normal.woff2"),
    "patrick-hand-regular-latin.woff2",
  ],
  [
    join(patrickHand, "files", "patrick-hand-latin-ext-400-normal.woff2"),
    "patrick-hand-regular-latin-ext.woff2",
  ],
  [
    join(patrickHand, "files", "patrick-hand-vietnamese-400-normal.woff2"),
    "patrick-hand-regular-vietnamese.woff2",
  ],
  [join(patrickHand, "LICENSE"), "Patrick-Hand-OFL.txt"],
];

mkdirSync(fontsDir, { recursive: true });
for (const [from, name] of copies) copyFileSync(from, join(fontsDir, name));
