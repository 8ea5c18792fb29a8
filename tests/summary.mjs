// Adds up the results of the test layers: ctest's JUnit files (the second one, optional, of the
// sanitized build) and Vitest's JSON report.
import { existsSync, readFileSync } from "node:fs";

const [ctestFile, vitestFile, sanitizedCtestFile] = process.argv.slice(2);
let passed = 0;
let failed = 0;
let skipped = 0;

function countCtest(file) {
  if (!file || !existsSync(file)) {
    console.error(`no ctest results found${file ? ` in ${file}` : ""}`);
    failed += 1;
    return;
  }
  const xml = readFileSync(file, "utf8");
  for (const match of xml.matchAll(/<testcase\b[^>]*?status="(\w+)"/g)) {
    if (match[1] === "run") passed += 1;
    else if (match[1] === "fail") failed += 1;
    else skipped += 1;
  }
}

countCtest(ctestFile);
if (sanitizedCtestFile) countCtest(sanitizedCtestFile);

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
