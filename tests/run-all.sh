#!/usr/bin/env bash
# Runs every test layer and ends with one line "N passed, N failed".
# Host unit tests run through ctest (a second time under the sanitizers when a sanitized build
# folder is given); front-end logic, the page in Chromium and the whole application run through
# Vitest, one project after another, under a private X server and session bus. Then every
# benchmark runs once at its smallest sizes, two at a time (bench/run-all.mjs --quick), so that a bench that
# no longer works fails here; each counts as one test. Before the closing line comes the time
# each layer took, with the build steps `make test` noted.
set -u
build=${1:-build}
sanitized=${2:-}
out=$build/test-results
mkdir -p "$out"
rm -f "$out"/ctest.xml "$out"/ctest-sanitized.xml "$out"/vitest-*.json "$out"/benches-quick.json
clock() { bash tests/layer-clock.sh "$out/layer-times.tsv" "$@"; }

clock start "ctest"
ctest --test-dir "$build" --output-on-failure --output-junit "$PWD/$out/ctest.xml" -j"$(nproc)"
ctest_status=$?
clock end "ctest"
results=("$out/ctest.xml")

if [ -n "$sanitized" ]; then
  # The display tests are not part of the sanitized build.
  clock start "sanitized ctest"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$sanitized" --output-on-failure -E plugin_gtk_tests \
    --output-junit "$PWD/$out/ctest-sanitized.xml" -j"$(nproc)"
  [ $? -ne 0 ] && ctest_status=1
  clock end "sanitized ctest"
  results+=("$out/ctest-sanitized.xml")
fi

vitest_status=0
for project in unit browser app; do
  clock start "vitest $project"
  tests/with-display.sh npx vitest run --project "$project" --reporter=default --reporter=json \
    --outputFile.json="$out/vitest-$project.json"
  [ $? -ne 0 ] && vitest_status=1
  clock end "vitest $project"
  results+=("$out/vitest-$project.json")
done

# The runner starts a private X server and session bus for each bench that needs them.
clock start "benches (quick)"
node bench/run-all.mjs --quick --parallel=2 --build="$build" --report="$out/benches-quick.json"
bench_status=$?
clock end "benches (quick)"
results+=("$out/benches-quick.json")

clock print
node tests/summary.mjs "${results[@]}"
summary_status=$?

if [ $ctest_status -ne 0 ] || [ $vitest_status -ne 0 ] || [ $bench_status -ne 0 ] ||
  [ $summary_status -ne 0 ]; then exit 1; fi
