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

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  mda-lv2 calf-plugins lv2vocoder dragonfly-reverb-lv2   # the peers
  sox espeak-ng                                          # a peer, and the signals
  lilv-utils gnuplot-nox                                 # port lists, the chart
)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "peers setup: installing ${missing[*]}"
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
else
  echo "peers setup: all packages present"
fi

"$here/make_signals.sh" "$signals"
