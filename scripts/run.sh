#!/usr/bin/env bash
# The main job: installs what is missing, builds (release) only what it needs
# (the two plug-ins and plughost), then writes the effect page: out/index.html
# (or $OUT/index.html) with every effect class of the plug-in, each with its
# description and examples to hear (the built-in demo dry and processed) and
# see (the equalizer's response, impulse responses, spectrograms), and the
# expression that made each sound. Its path is printed last: open it first.
# The test suite and the benchmarks build in scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target sonafilter relaystore plughost
PLUGHOST=build/release/tools/plughost/plughost
OUT=${OUT:-out}

started=$(date +%s.%N)
"$PLUGHOST" page --out "$OUT"
seconds=$(echo "$(date +%s.%N) - $started" | bc)
page="$(cd "$OUT" && pwd)/index.html"

echo
printf 'The page took %.1f s.\n' "$seconds"
echo "Your own settings side by side:  $PLUGHOST page --out compare 'DelayEffect(300, 0.5, 0.8)' 'DelayEffect(300, 0.3, 1.0)'"
echo "One file:                        $PLUGHOST render --out echo.wav 'DelayEffect(300, 0.5, 0.8)'"
echo "Describe the effects:            $PLUGHOST list [CLASS]"
echo
echo "Open this first, in any web browser (it plays and shows every effect):"
echo "  $page"
# As a URL too (spaces and other characters escaped); the path is an argument, never script text.
python3 -c 'import pathlib, sys; print("  " + pathlib.Path(sys.argv[1]).as_uri())' "$page"
