# Sourced by the scripts that run the suite. `test_slots BUILD CORES` writes CTest's resource file
# into BUILD and sets `slots_args` to the CTest arguments that use it: one "cpu" place a core for the
# cases that work, as many "waits" places for the cases that mostly wait (.ci/waiting-tests.txt),
# and room for both at once.
test_slots() {
  local build=$1 cores=$2
  mkdir -p "$build/Testing"
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpu": [{"id": "0", "slots": %d}], "waits": [{"id": "0", "slots": %d}]}]}\n' \
    "$cores" "$cores" > "$build/Testing/slots.json"
  export TAVONEL_TEST_CORES=$cores  # a case asking for more cores takes them all
  slots_args=(--resource-spec-file "$build/Testing/slots.json" --parallel "$((cores * 2))")
}
