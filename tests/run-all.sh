#!/usr/bin/env bash
# Runs every test layer and ends with one line "N passed, N failed".
# Host unit tests run through ctest; front-end logic, the page in Chromium and the
# whole application run through Vitest, under a private X server and session bus.
set -u
build=${1:-build}
out=$build/test-results
mkdir -p "$out"
rm -f "$out"/ctest.xml "$out"/vitest.json

ctest --test-dir "$build" --output-on-failure --output-junit "$PWD/$out/ctest.xml" -j"$(nproc)"
ctest_status=$?

dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  npx vitest run --reporter=default --reporter=json --outputFile.json="$out/vitest.json"
vitest_status=$?

node tests/summary.mjs "$out/ctest.xml" "$out/vitest.json"
summary_status=$?

if [ $ctest_status -ne 0 ] || [ $vitest_status -ne 0 ] || [ $summary_status -ne 0 ]; then exit 1; fi
