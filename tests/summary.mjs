// Adds up the results of the test layers: ctest's JUnit file and Vitest's JSON report.
import { existsSync, readFileSync } from "node:fs";

const [ctestFile, vitestFile] = process.argv.slice(2);
let passed = 0;
let failed = 0;
let skipped = 0;

if (ctestFile && existsSync(ctestFile)) {
  const xml = readFileSync(ctestFile, "utf8");
  for (const match of xml.matchAll(/<testcase\b[^>]*?status="(\w+)"/g)) {
    if (match[1] === "run") passed += 1;
    else if (match[1] === "fail") failed += 1;
    else skipped += 1;
  }
} else {
  console.error("no ctest results found");
  failed += 1;
}

if (vitestFile && existsSync(vitestFile)) {
  const report = JSON.parse(readFileSync(vitestFile, "utf8"));
  passed += report.numPassedTests ?? 0;
  failed += report.numFailedTests ?? 0;
  skipped += (report.numPendingTests ?? 0) + (report.numTodoTests ?? 0);
  // A file that fails to load has no tests but still fails the run.
  for (const file of report.testResults ?? []) {
    if (file.status === "failed" && (file.assertionResults ?? []).length === 0) failed += 1;
  }
} else {
  console.error("no vitest results found");
  failed += 1;
}

console.log(`${passed} passed, ${failed} failed` + (skipped ? `, ${skipped} skipped` : ""));
process.exit(failed === 0 && passed > 0 ? 0 : 1);
