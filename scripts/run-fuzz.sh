#!/usr/bin/env bash
# Runs fuzz targets of build/fuzz/fuzz, a few at a time, each for a fixed time from its seeds
# (fuzz/seeds/<target>) and a corpus of its own (build/fuzz/corpus/<target>), which later runs
# go on from. Logs go to build/fuzz/logs/<target>.log, what a target finds to
# build/fuzz/findings/<target>-*. Exits non-zero when a target found something.
#   run-fuzz.sh <seconds> <targets at a time> <target>...
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=$1
jobs=$2
shift 2
[ $# -eq 0 ] && exit 0
out=$here/build/fuzz
mkdir -p "$out/logs" "$out/findings"

run_one() {
  local t=$1
  mkdir -p "$out/corpus/$t"
  echo "== $t: ${seconds} s"
  "$out/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -artifact_prefix="$out/findings/$t-" "$out/corpus/$t" "$here/fuzz/seeds/$t" >"$out/logs/$t.log" 2>&1
  local rc=$?
  # The last status line holds the executions and the coverage reached.
  echo "== $t: exit $rc, $(grep -E '^#[0-9]+' "$out/logs/$t.log" | tail -n 1)"
  return $rc
}
export -f run_one
export out seconds here

printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
status=$?
if compgen -G "$out/findings/*" >/dev/null; then
  echo "Findings:" && ls "$out/findings"
fi
exit $status
