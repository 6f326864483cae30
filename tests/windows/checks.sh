# The tally the Windows check scripts share: `check WHAT COMMAND...` counts
# the command as passed or failed and names each failure; `report_checks`
# prints the tally and fails when anything failed. Sourced, not run.
passed=0
failed=0

check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what" >&2
  fi
}

report_checks() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
