#!/usr/bin/env bash
# Prints how long meridoka-headless takes for whole games whose game-over wait is a very long
# wait (up to a trillion polls, about a century of machine time): the silence is skipped, so
# each should take a few milliseconds.  Usage: bench/long_wait.sh [BIN_DIR]  (default build/bin)
set -euo pipefail
bin=$(cd "${1:-$(dirname "$0")/../build/bin}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin"/meridoka-headless "$bin"/meridoka.* "$work"/
cd "$work"
for polls in 1000000 1000000000 1000000000000; do
    rm -f meridoka.scr
    start=$(date +%s%N)
    echo "y CR wait $polls x CR n" | ./meridoka-headless /TT=0 /SP=1 /CB=999 >/dev/null
    echo "wait $polls: $(( ($(date +%s%N) - start) / 1000000 )) ms"
done
