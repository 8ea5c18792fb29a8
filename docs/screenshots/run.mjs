// Entry point of `make screenshots`: loads the TypeScript script through Vite and runs it.
// Run under tests/with-display.sh after `npm run build` and the host build: node docs/screenshots/run.mjs
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";

const root = path.resolve(fileURLToPath(new URL("../..", import.meta.url)));
const { module } = await runnerImport(path.join(root, "docs/screenshots/shoot.ts"));
await module.main(root);
