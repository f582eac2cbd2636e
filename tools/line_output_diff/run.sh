#!/bin/sh
# Compares the list-directed and namelist WRITE output of two builds of the
# library on the same random statements, seed by seed.
#   tools/line_output_diff/run.sh OLD_BUILD_DIR NEW_BUILD_DIR [SEEDS [FIRST]]
set -eu
old=$(cd "$1" && pwd); new=$(cd "$2" && pwd)
seeds=${3:-200}; first=${4:-1}
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -I"$root/include" -I"$root/tests" \
    "$root/tools/line_output_diff/line_output_diff.cpp" "$root/tests/support/items.cpp" \
    "$root/tests/support/keywords.cpp" "$root/tests/support/namelist.cpp" \
    -L"$new" -lkestrinmt -o "$work/drive"
bad=0
seed=$first
last=$((first + seeds - 1))
while [ "$seed" -le "$last" ]; do
    for side in old new; do
        eval dir=\$$side
        mkdir -p "$work/$side"
        rm -f "$work/$side"/*
        LD_LIBRARY_PATH="$dir" "$work/drive" "$seed" "$work/$side" >"$work/$side/stdout.txt" 2>"$work/$side/stderr.txt" || \
            echo "exit $?" >>"$work/$side/stderr.txt"
    done
    for f in lis.txt nml.txt stream.txt cc.txt log.txt stdout.txt stderr.txt; do
        if ! cmp -s "$work/old/$f" "$work/new/$f"; then
            echo "seed $seed: $f differs"
            bad=$((bad + 1))
        fi
    done
    seed=$((seed + 1))
done
echo "$seeds seeds, $bad differences"
[ "$bad" -eq 0 ]
