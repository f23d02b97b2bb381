# Sourced by the scripts that run the suite. `test_slots BUILD CORES` writes CTest's resource file
# into BUILD and sets `slots_args` to the CTest arguments that use it: one "cpu" place a core for the
# cases that work, and one "waits" place for every two cores for the cases that mostly wait
# (.ci/waiting-tests.txt). Their few minutes in all fit beside the rest of the run even one at a time,
# and each more at once is one more case that the working ones' bursts of processor time hold up.
test_slots() {
  local build=$1 cores=$2
  local waits=$((cores / 2 > 0 ? cores / 2 : 1))
  mkdir -p "$build/Testing"
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpu": [{"id": "0", "slots": %d}], "waits": [{"id": "0", "slots": %d}]}]}\n' \
    "$cores" "$waits" > "$build/Testing/slots.json"
  export TAVONEL_TEST_CORES=$cores  # a case asking for more cores takes them all
  slots_args=(--resource-spec-file "$build/Testing/slots.json" --parallel "$((cores + waits))")
}
