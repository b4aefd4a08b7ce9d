#!/bin/sh
# Speaks the phrase that examples/vocoded_chord.toml uses as its vocoder
# modulator. Run once at set-up; needs espeak-ng.
#   examples/make_speech.sh [OUTPUT.wav]   (default: examples/speech.wav)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/speech.wav"}
if ! command -v espeak-ng >/dev/null 2>&1; then
    echo "make_speech.sh: espeak-ng is not installed (apt-get install espeak-ng)" >&2
    exit 1
fi
espeak-ng -v en -s 130 -p 40 -w "$out" "Four modules, one host. Listen to the machine sing these words."
echo "made $out"
