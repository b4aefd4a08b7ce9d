#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are not
# installed yet, waiting for another apt that holds the lock. Safe to run again.
#
#   scripts/install-missing.sh [--no-recommends] PACKAGE...
set -euo pipefail

recommends=()
if [ "${1:-}" = "--no-recommends" ]; then
  recommends=(--no-install-recommends)
  shift
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for package in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q "${recommends[@]}" "${missing[@]}"
else
  echo "setup: all packages present"
fi
