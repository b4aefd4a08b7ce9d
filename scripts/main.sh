#!/usr/bin/env bash
# Sets everything up, builds the deliverables and modhost, shows what a host
# reads from each deliverable, and renders the example patch (all four
# modules together) to out/vocoded_chord.wav, drawn in out/vocoded_chord.png.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

modhost=build/default/bin/modhost
echo
"$modhost" list
for module in oscillator reverb vocoder logic; do
  echo
  "$modhost" info "$module"
done

[ -f examples/speech.wav ] || examples/make_speech.sh
mkdir -p out
echo
"$modhost" run examples/vocoded_chord.toml -o out/vocoded_chord.wav --plot out/vocoded_chord.png
echo "rendered out/vocoded_chord.wav and its picture out/vocoded_chord.png"
