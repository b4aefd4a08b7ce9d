#!/usr/bin/env bash
# Prepares the side-by-side benchmark: installs the peer plugins and the tools
# from Debian, and makes the test signals with those tools (nothing is
# downloaded). Neither the build nor the tests need any of this.
#
#   bench/peers/setup.sh [SIGNAL_DIR]     (default: build/peers/signals)
#
# Safe to run again: it installs only what is missing and remakes the signals
# only when one is missing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
signals="${1:-$root/build/peers/signals}"

packages=(
  mda-lv2 calf-plugins lv2vocoder dragonfly-reverb-lv2   # the peers
  sox espeak-ng                                          # a peer, and the signals
  lilv-utils gnuplot-nox                                 # port lists, the chart
)
"$root/scripts/install-missing.sh" --no-recommends "${packages[@]}"

"$here/make_signals.sh" "$signals"
