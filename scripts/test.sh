#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest.
#   scripts/test.sh [--asan] [ctest arguments...]
# --asan builds into native/build/asan with AddressSanitizer and UndefinedBehaviorSanitizer, so an
# out-of-bounds access or undefined behaviour fails the test that reaches it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# CI machines share a disk that is sometimes nearly full: the free space before and after tells a run
# that failed for want of it from one that failed on its own.
disk_free() { df -Pk "$root" "${TMPDIR:-/tmp}" | awk 'NR > 1 { printf "%s%.1f GB free on %s", (NR > 2 ? ", " : ""), $4 / 1048576, $6 }'; }
echo "disk before: $(disk_free)"
bash "$root/scripts/deps.sh"
build="$root/native/build/linux"
if [ "${1:-}" = "--asan" ]; then
  shift
  build="$root/native/build/asan"
  export TAVONEL_BUILD_DIR="$build"
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:${ASAN_OPTIONS:-}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
  bash "$root/scripts/build.sh" -DTAVONEL_SANITIZE=ON -DTAVONEL_BENCH=OFF
else
  bash "$root/scripts/build.sh"
fi
cd "$build"
# CTest starts the tests that took longest first, so the last minutes of a run are not one slow
# program test on an otherwise idle machine. A build that has run its tests keeps its own figures;
# a fresh one (CI) starts from the figures checked in beside the CI entry.
costs=Testing/Temporary/CTestCostData.txt
if [ ! -s "$costs" ] && [ -s "$root/.ci/test-costs.txt" ]; then
  mkdir -p Testing/Temporary
  cp "$root/.ci/test-costs.txt" "$costs"
fi
source "$root/scripts/test_slots.sh"
test_slots "$build" "$(nproc)"
status=0
ctest --output-on-failure "${slots_args[@]}" --timeout 600 "$@" || status=$?
echo "disk after: $(disk_free)"
# A CI log is often read from its end: repeat each failed test's failures there, in a few lines each.
if [ "$status" -ne 0 ] && [ -s Testing/Temporary/LastTestsFailed.log ]; then
  echo "Where the failed tests failed:"
  while IFS=: read -r _ name; do
    awk -v t="$name" '
      $0 ~ /^[0-9]+\/[0-9]+ Test: / && substr($0, index($0, "Test: ") + 6) == t { on = 1; next }
      on && /^<end of output>$/ { exit }
      on && /: Failure$/ { n = 6 }
      on && n > 0 { print "  " substr($0, 1, 300); n--; }
    ' Testing/Temporary/LastTest.log | head -40 || true
  done < Testing/Temporary/LastTestsFailed.log
fi
exit "$status"
