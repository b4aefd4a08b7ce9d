#!/usr/bin/env bash
# Makes the side-by-side benchmark's signals with Debian's sox and espeak-ng:
# mono, 44.1 kHz, 32-bit float, 60 s each. Nothing is downloaded; the noises
# are seeded (sox -R), so every run makes the same files.
#
#   bench/peers/make_signals.sh DIR
#
#   saw110.wav        a 110 Hz sawtooth (a vocoder's carrier)
#   white.wav         white noise
#   pink.wav          pink noise
#   speech.wav        a spoken phrase, resampled from espeak-ng's rate and looped
#   speech_gaps.wav   the phrase with 5 s of digital silence after each time,
#                     where subnormal tails and quiet decisions show
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: make_signals.sh DIR" >&2; exit 2; }
dir="$1"
mkdir -p "$dir"
seconds=60
rate=44100
out=(-R -c 1 -r "$rate" -e floating-point -b 32)
phrase="Every voice carries its own spectrum. A vocoder lends that spectrum to another sound, \
band by band, while a reverb lets the room answer."

make() {  # make NAME COMMAND...: runs the command into DIR/NAME.partial, then renames
  local name="$1"; shift
  [ -s "$dir/$name" ] && return 0
  echo "signals: $name"
  "$@" && mv "$dir/$name.partial.wav" "$dir/$name"
}

make saw110.wav sox -R -n "${out[@]}" "$dir/saw110.wav.partial.wav" synth "$seconds" sawtooth 110 vol 0.5
make white.wav sox -R -n "${out[@]}" "$dir/white.wav.partial.wav" synth "$seconds" whitenoise vol 0.5
make pink.wav sox -R -n "${out[@]}" "$dir/pink.wav.partial.wav" synth "$seconds" pinknoise vol 0.5

if [ ! -s "$dir/speech.wav" ] || [ ! -s "$dir/speech_gaps.wav" ]; then
  voice="$(mktemp --suffix=.wav)"
  trap 'rm -f "$voice"' EXIT
  espeak-ng -v en -s 150 -w "$voice" "$phrase"
  # Enough repetitions of even a short phrase to fill the length, then cut.
  make speech.wav sox -R "$voice" "${out[@]}" "$dir/speech.wav.partial.wav" \
    vol 0.5 rate -v "$rate" norm -3 repeat 60 trim 0 "$seconds"
  make speech_gaps.wav sox -R "$voice" "${out[@]}" "$dir/speech_gaps.wav.partial.wav" \
    vol 0.5 rate -v "$rate" norm -3 pad 0 5 repeat 60 trim 0 "$seconds"
fi
