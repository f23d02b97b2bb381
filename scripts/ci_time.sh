#!/usr/bin/env bash
# Times what CI does on a fresh clone, the build and the tests apart:
#   scripts/ci_time.sh [cpu list for taskset, default: all] [folder to clone into, default /tmp/tavonel-ci-time]
# The clone is of this checkout's current commit, built as CI builds it (CI=true, no standard input,
# no compiler cache) into the clone's own build folder. Each figure is printed with the load average
# beside it and the processor time the step took, which says more than the wall time on a shared machine.
# The clone is removed at the end; its build folder takes several gigabytes while it runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cpus=${1:-}
clone=${2:-/tmp/tavonel-ci-time}
pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")
rm -rf "$clone"
git clone -q "$root" "$clone"
trap 'rm -rf "$clone"' EXIT
export CI=true CCACHE_DISABLE=1
cd "$clone"
bash scripts/deps.sh </dev/null
cores=$("${pin[@]}" nproc)
load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "ci_time: $(git log --oneline -1) on $cores cores"
TIMEFORMAT='%0R s wall, %0U s user, %0S s system'
echo "ci_time: build starts, load $(load)"
if ! { time "${pin[@]}" bash scripts/build.sh </dev/null >build.log 2>&1; } 2>build.time; then
  tail -40 build.log
  exit 1
fi
echo "ci_time: build $(cat build.time)"
echo "ci_time: build ends, load $(load); build folder $(du -sh native/build/linux | cut -f1)"
# The same test run scripts/test.sh starts, from the same cost figures.
cd native/build/linux
mkdir -p Testing/Temporary
cp "$clone/.ci/test-costs.txt" Testing/Temporary/CTestCostData.txt
source "$clone/scripts/test_slots.sh"
test_slots "$PWD" "$cores"
status=0
{ time "${pin[@]}" ctest --output-on-failure "${slots_args[@]}" --timeout 600 </dev/null >"$clone/test.log" 2>&1; } \
  2>"$clone/test.time" || status=$?
echo "ci_time: tests $(cat "$clone/test.time")"
echo "ci_time: tests end, load $(load); $(grep -E 'tests passed|tests failed' "$clone/test.log" || true)"
[ $status -eq 0 ] || grep -A40 'The following tests FAILED' "$clone/test.log" || true
exit $status
