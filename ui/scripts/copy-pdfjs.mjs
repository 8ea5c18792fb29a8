// Copies pdf.js's resources (character maps, standard fonts, decoder WebAssembly and colour
// profiles) from its npm package into ui/public/pdfjs/, where the build serves them under
// /pdfjs. Run before every build, so the copies always match the installed package.
import { cpSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
const pdfjs = dirname(require.resolve("pdfjs-dist/package.json"));
const target = join(dirname(fileURLToPath(import.meta.url)), "..", "public", "pdfjs");

mkdirSync(target, { recursive: true });
for (const folder of ["cmaps", "standard_fonts", "wasm", "iccs"]) {
  cpSync(join(pdfjs, folder), join(target, folder), { recursive: true });
}
cpSync(join(pdfjs, "LICENSE"), join(target, "LICENSE"));
