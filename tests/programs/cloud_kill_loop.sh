#!/bin/bash
# Kills a process that saves into a cloud container over and over, at random moments, and after each kill checks
# what the next start finds: every file unseals, the document and its record agree, no temporary is left.
# Run by hand (not part of the suite):
#   tests/programs/cloud_kill_loop.sh [KILLS] [BUILD_DIR]     (default 300 kills, build/)
set -u
kills=${1:-300}
build=${2:-build}
peer="$build/cloud_sync_peer"
[ -x "$peer" ] || { echo "no $peer: build first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"
failed=0
finished=0
dropped=0
for ((i = 1; i <= kills; i++)); do
  "$peer" --churn "$work/data" "$work/cloud" >/dev/null 2>&1 &
  pid=$!
  # 10 to 250 ms: past the start, into the saves.
  sleep "$(printf '0.%03d' $(( RANDOM % 241 + 10 )))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if ! out=$("$peer" --check "$work/data" "$work/cloud" 2>"$work/log"); then
    failed=$((failed + 1))
    echo "after kill $i:"; echo "$out"
  fi
  # What the start found of the write the kill cut: committed and finished, or never committed and dropped.
  finished=$((finished + $(grep -c "finished the cut write" "$work/log")))
  dropped=$((dropped + $(grep -c "dropped .*cut off" "$work/log")))
done
tagged=$(cut -d' ' -f1 "$work/cloud/.meta/vdms_tagged.dat" 2>/dev/null)
statistics=$(cut -d' ' -f1 "$work/cloud/.meta/vdms_statistics.dat" 2>/dev/null)
echo "$kills kills, $failed checks failed; cut writes found at the next start: $finished finished, $dropped dropped;"
echo "generations reached: tagged ${tagged:-?}, statistics ${statistics:-?}"
[ "$failed" -eq 0 ]
