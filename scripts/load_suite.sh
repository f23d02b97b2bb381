#!/usr/bin/env bash
# Runs the whole test suite several times beside a busy loop on every core the tests may use, and prints
# each run's failed tests. A suite that passes here waits for the events it needs; one that passes only on
# an idle machine slept long enough.
#   scripts/load_suite.sh [-n RUNS] [-c CPUS] [-- ctest arguments...]
#     -n RUNS  how many runs, one after the other (default 3)
#     -c CPUS  a taskset CPU list (for example 0,1): the tests run on those cores only, beside one busy
#              loop on each of them, as on a busy machine of that many cores; without it every core of
#              the machine gets a busy loop and the tests may use them all
# The build is the one scripts/build.sh makes (native/build/linux, or TAVONEL_BUILD_DIR); it is not
# built here. Each run's whole output is kept in the build folder as load-run-<n>.log. The exit status is
# 0 only when every run passed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TAVONEL_BUILD_DIR:-$root/native/build/linux}"
runs=3
cpus=""
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs=$2; shift 2 ;;
    -c) cpus=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ -d "$build" ] || { echo "load_suite: no build in $build (run scripts/build.sh first)" >&2; exit 2; }

pin=()
if [ -n "$cpus" ]; then
  pin=(taskset -c "$cpus")
  cores=$(taskset -c "$cpus" nproc)
  # The CPU list as single numbers (ranges "a-b" spelled out), one busy loop for each.
  loop_cpus=$(echo "$cpus" | tr ',' '\n' | while IFS=- read -r a b; do seq "$a" "${b:-$a}"; done)
else
  cores=$(nproc)
  loop_cpus=$(seq 0 $(($(nproc --all) - 1)))
fi

loops=()
stop_loops() {
  for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${loops[@]}"; do wait "$p" 2>/dev/null || true; done
  loops=()
}
trap stop_loops EXIT INT TERM
for c in $loop_cpus; do
  taskset -c "$c" bash -c 'while :; do :; done' &
  loops+=($!)
done

cd "$build"
costs=Testing/Temporary/CTestCostData.txt
if [ ! -s "$costs" ] && [ -s "$root/.ci/test-costs.txt" ]; then
  mkdir -p Testing/Temporary
  cp "$root/.ci/test-costs.txt" "$costs"
fi
source "$root/scripts/test_slots.sh"
test_slots "$build" "$cores"
load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load_suite: $runs run(s) of $(git -C "$root" log --oneline -1 | cut -c1-60) on $cores core(s)" \
     "${cpus:+(CPUs $cpus)} beside ${#loops[@]} busy loop(s); load $(load)"
failed_runs=0
for i in $(seq 1 "$runs"); do
  log="load-run-$i.log"
  start=$(date +%s)
  status=0
  "${pin[@]}" ctest --output-on-failure "${slots_args[@]}" --timeout 600 "$@" </dev/null >"$log" 2>&1 || status=$?
  took=$(($(date +%s) - start))
  summary=$(grep -E 'tests passed|tests failed' "$log" | tail -1 || true)
  echo "load_suite: run $i: ${summary:-no summary (ctest status $status)}; ${took} s; load $(load)"
  if [ "$status" -ne 0 ]; then
    failed_runs=$((failed_runs + 1))
    if [ -s Testing/Temporary/LastTestsFailed.log ]; then
      sed 's/^[0-9]*:/  failed: /' Testing/Temporary/LastTestsFailed.log
    fi
  fi
done
echo "load_suite: $((runs - failed_runs)) of $runs run(s) passed"
[ "$failed_runs" -eq 0 ]
