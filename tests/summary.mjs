// Adds up the results of the test layers: ctest's JUnit files (.xml: the normal and, when given,
// the sanitized build), Vitest's JSON reports (.json: one per project) and the bench runner's
// report (.json with a list of benches: each bench run once, quick, passes or fails). A file
// that is missing counts as a failure, so a layer that never ran cannot pass unnoticed.
import { existsSync, readFileSync } from "node:fs";

const files = process.argv.slice(2);
let passed = 0;
let failed = 0;
let skipped = 0;
// The names of what failed, printed just above the closing line so that the end of a long log
// says what to look at.
const failedNames = [];

function countCtest(file) {
  const xml = readFileSync(file, "utf8");
  for (const match of xml.matchAll(/<testcase\b[^>]*?status="(\w+)"/g)) {
    if (match[1] === "run") passed += 1;
    else if (match[1] === "fail") {
      failed += 1;
      const name = /\bname="([^"]*)"/.exec(match[0]);
      failedNames.push(`ctest ${name ? name[1] : "(unnamed)"}`);
    } else skipped += 1;
  }
}

/**
 * The first lines of a failure's message, indented under its name: the end of the log then says
 * why as well as what (a long log's tail may be all there is to read).
 */
function reason(messages) {
  const first = String((messages ?? [])[0] ?? "").trim();
  if (first === "") return "";
  const lines = first
    .split("\n")
    .filter((line) => !/^\s*at /.test(line))
    .slice(0, 6)
    .map((line) => (line.length > 400 ? `${line.slice(0, 400)}…` : line));
  return lines.map((line) => `\n      ${line}`).join("");
}

function countVitest(report) {
  passed += report.numPassedTests ?? 0;
  failed += report.numFailedTests ?? 0;
  skipped += (report.numPendingTests ?? 0) + (report.numTodoTests ?? 0);
  // A file that fails to load has no tests but still fails the run.
  for (const result of report.testResults ?? []) {
    const where = String(result.name ?? "").replace(`${process.cwd()}/`, "");
    const assertions = result.assertionResults ?? [];
    if (result.status === "failed" && assertions.length === 0) {
      failed += 1;
      failedNames.push(`${where} (did not load)` + reason([result.message]));
    } else if (
      result.status === "failed" &&
      !assertions.some((assertion) => assertion.status === "failed")
    ) {
      // Its tests passed, but a hook around them failed.
      failed += 1;
      failedNames.push(`${where} (failed around its tests)` + reason([result.message]));
    }
    for (const assertion of assertions) {
      if (assertion.status === "failed")
        failedNames.push(
          `${where} > ${assertion.fullName ?? assertion.title}` + reason(assertion.failureMessages),
        );
    }
  }
}

function countBenches(report) {
  // A run of no bench has shown nothing to work.
  if (report.benches.length === 0) failed += 1;
  for (const bench of report.benches) {
    if (bench.ok === true) passed += 1;
    else {
      failed += 1;
      failedNames.push(`bench ${bench.name ?? "(unnamed)"}`);
    }
  }
}

function countJson(file) {
  const report = JSON.parse(readFileSync(file, "utf8"));
  if (Array.isArray(report.benches)) countBenches(report);
  else countVitest(report);
}

if (files.length === 0) console.error("no result files given");
for (const file of files) {
  if (!existsSync(file)) {
    console.error(`no test results found in ${file}`);
    failed += 1;
  } else if (file.endsWith(".xml")) countCtest(file);
  else countJson(file);
}

if (failedNames.length > 0) {
  console.log("Failed:");
  for (const name of failedNames) console.log(`  ${name}`);
}
console.log(`${passed} passed, ${failed} failed` + (skipped ? `, ${skipped} skipped` : ""));
process.exit(failed === 0 && passed > 0 ? 0 : 1);
