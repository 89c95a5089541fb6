#!/bin/sh
# Runs every libFuzzer target of a fuzz build for the given seconds each,
# starting from the kept corpus; new crashes are left in the build folder.
set -eu
build=$1
seconds=${2:-60}
src=$(cd "$(dirname "$0")/.." && pwd)
status=0
for f in "$build"/bin/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  work="$build/fuzz-work/$name"
  mkdir -p "$work/corpus"
  [ -d "$src/fuzz/corpus/$name" ] && cp -n "$src/fuzz/corpus/$name"/* "$work/corpus/" 2>/dev/null || true
  echo "== $name ($seconds s)"
  # The font libraries keep caches for the life of the process.
  LSAN_OPTIONS=suppressions=$src/scripts/lsan.supp QUORLEN_ROOT=$(mktemp -d) "$f" -max_total_time="$seconds" -artifact_prefix="$work/" "$work/corpus" || status=1
done
exit $status
