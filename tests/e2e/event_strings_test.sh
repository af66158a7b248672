#!/usr/bin/env bash
# The events' strings as ReportEventW gets them from the shipped Tessel.exe: the policy test that
# ignores a value, keeps failures out of boxes and has a write refused runs with Wine's eventlog debug
# channel on, which prints each string of a report (Wine prints neither the id nor the type: those are
# checked natively, through the diagnostic port). The strings must come in the order of the program's
# facts: the policy's two values, the refused write, the start, then the clean end.
#   event_strings_test.sh WINE_EXEC TEST_EXE VERSION_HEADER
set -uo pipefail
wine_exec="$1" test_exe="$2" header="$3"
version="$(sed -n 's/^#define TESSEL_FILE_VERSION_TEXT "\(.*\)"$/\1/p' "$header")"
[ -n "$version" ] || { echo "no TESSEL_FILE_VERSION_TEXT in $header"; exit 1; }
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

WINEDEBUG=+eventlog "$wine_exec" --fresh-prefix "$test_exe" \
  --gtest_filter='TesselPolicy.InvalidValueIsIgnoredAndFailuresWithoutBoxesStillReachTheDebuggerOutput' 2>"$log"
status=$?
[ "$status" -eq 0 ] || { echo "the policy test failed ($status)"; grep -v ':eventlog:' "$log" | tail -20; exit 1; }

got="$(sed -n 's/^[0-9a-f]*:[a-z]*:eventlog:ReportEventW L"\(.*\)"$/\1/p' "$log")"
expected="FnKeyMode
5 is not 0 or 1
ShowFirmwareErrors
firmware failures only in the event log
2
80041008
$version
Standard F1-F12 mode
file
$version"
if [ "$got" != "$expected" ]; then
  echo "event strings differ; expected:"; echo "$expected"; echo "got:"; echo "$got"
  exit 1
fi
echo "every event's strings reached ReportEventW in order"
