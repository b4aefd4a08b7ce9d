#!/usr/bin/env bash
# Installs everything the build, the tests and the tools need on a Debian 12
# machine, and prepares wine for the 32-bit Windows tests. Safe to run again:
# it installs only what is missing.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  build-essential cmake ninja-build pkg-config git
  googletest libbenchmark-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
  wine wine64 wine32:i386
  libsndfile1-dev libsamplerate0-dev libcli11-dev libtomlplusplus-dev
  espeak-ng
  liblilv-dev lv2-dev lilv-utils jalv jackd2
  clang-14 libclang-rt-14-dev
  libcairo2-dev libfftw3-dev
  file  # CPack finds the programs whose libraries the Debian package depends on with it
)

# wine runs 32-bit Windows programs through its i386 loader. Once the
# architecture is new, wine32:i386 is missing, so the update below fetches its lists.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture for wine's 32-bit loader"
  $SUDO dpkg --add-architecture i386
fi

"$(dirname "$0")/install-missing.sh" "${packages[@]}"

# The first start of wine creates its prefix, which takes a while; do it once here
# so that no test pays for it.
if [ ! -f "${WINEPREFIX:-$HOME/.wine}/system.reg" ]; then
  echo "setup: preparing the wine prefix"
  WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
