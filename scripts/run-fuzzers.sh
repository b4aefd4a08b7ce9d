#!/usr/bin/env bash
# Runs each fuzz target of the fuzz preset's build for a bounded time, one
# after the other, starting from its seed corpus in fuzz/corpus/. Exits
# non-zero when any target reports a finding (a crash, a sanitizer report, an
# allocation on the audio path, kernel levels that disagree, a rule that
# differs from its loop, a leak or a hang); the input that caused it is kept
# in build/fuzz/findings/.
#
#   scripts/run-fuzzers.sh [SECONDS] [more libFuzzer options...]
#
# The checkout is left as it was: the corpus grows in a temporary directory,
# which also holds the module copies the targets load, and is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
bin=build/fuzz/fuzz
findings=build/fuzz/findings
mkdir -p "$findings"

work=$(mktemp -d "${TMPDIR:-/tmp}/orlo-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

status=0
for target in newer_generation_fuzz older_generation_fuzz; do
  if [[ ! -x "$bin/$target" ]]; then
    echo "run-fuzzers: $bin/$target is missing; build the fuzz preset first" >&2
    exit 2
  fi
  mkdir -p "$work/$target/corpus" "$work/$target/tmp"
  cp fuzz/corpus/"$target"/* "$work/$target/corpus/"
  echo "=== fuzz: $target for $seconds s"
  if ! TMPDIR="$work/$target/tmp" "$bin/$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$findings/$target-" "$@" "$work/$target/corpus" >"$work/$target/log" 2>&1; then
    status=1
    echo "=== fuzz: $target FOUND A FAULT; the input is in $findings/" >&2
    grep -E "FINDING|ERROR|runtime error|SUMMARY|Test unit written" "$work/$target/log" >&2 || tail -40 "$work/$target/log" >&2
  fi
  grep -E "^#[0-9]+.*(DONE|pulse)|^stat::" "$work/$target/log" | tail -6 || true
done
exit $status
