#!/usr/bin/env bash
# Makes the Debian package from the default build and proves it: its
# dependencies are installed packages of this machine, it installs with dpkg
# into a scratch root, the installed modhost finds the installed modules (and
# lv2ls the four installed LV2 bundles), and it removes
# cleanly, leaving no file behind. Where the win32 build is there, also makes
# the ZIP of the 32-bit DLLs and checks what it holds.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/default
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
rm -f "$build"/orlo-modules_*.deb
if ! log=$(cd "$build" && cpack -G DEB 2>&1); then echo "$log" >&2; exit 1; fi
deb=$(ls "$build"/orlo-modules_*.deb)
echo "package: $deb"

fail() { echo "test-package: $*" >&2; exit 1; }

# Every dependency (first of any alternatives) is installed here at a version
# that satisfies it, so dpkg -i on a machine like this one succeeds.
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "the package declares no dependencies"
IFS=',' read -ra entries <<<"$depends"
for entry in "${entries[@]}"; do
  entry=${entry%%|*}
  name=$(echo "$entry" | awk '{print $1}')
  constraint=$(echo "$entry" | sed -n 's/.*(\(.*\)).*/\1/p')
  installed=$(dpkg-query -W -f='${Status} ${Version}\n' "$name" 2>/dev/null | awk '/install ok installed/ {print $4; exit}')
  [ -n "$installed" ] || fail "dependency $name is not installed"
  if [ -n "$constraint" ]; then
    read -r relation version <<<"$constraint"
    case $relation in
      '>=') op=ge ;; '<=') op=le ;; '=') op=eq ;; '>>') op=gt ;; '<<') op=lt ;;
      *) fail "unknown relation '$relation' in '$entry'" ;;
    esac
    dpkg --compare-versions "$installed" "$op" "$version" || fail "$name $installed does not satisfy $entry"
  fi
done
echo "dependencies: $depends"

# A scratch root with its own dpkg database. Its dependencies live in the
# machine, not in the root; the maintainer scripts run outside it.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_root=(dpkg --root="$root" --force-depends --force-script-chrootless --force-not-root)
# The package's scripts run ldconfig, which only root may; as another user a
# stand-in that does nothing takes its place.
if [ "$(id -u)" -ne 0 ]; then
  mkdir -p "$root/stand-in"
  printf '#!/bin/sh\nexit 0\n' >"$root/stand-in/ldconfig"
  chmod +x "$root/stand-in/ldconfig"
  dpkg_root=(env PATH="$root/stand-in:$PATH" "${dpkg_root[@]}")
fi
# (dpkg reports each dependency missing from the root: expected, so kept quiet.)
if ! log=$("${dpkg_root[@]}" -i "$deb" 2>&1); then echo "$log" >&2; fail "dpkg -i failed"; fi

modhost="$root/usr/bin/modhost"
[ -x "$modhost" ] || fail "no modhost at $modhost"
[ -f "$root/usr/share/man/man1/modhost.1" ] || fail "no manual page"
[ -f "$root/usr/share/orlo-modules/examples/vocoded_chord.toml" ] || fail "no example patch"
listing=$(env -u ORLO_MODULES_DIR "$modhost" list)
echo "$listing"
for deliverable in Orlo_Tessel_SE Orlo_Morvane Orlo_Voccoder Kestrin; do
  grep -q "$root/usr/lib/orlo-modules/$deliverable.so" <<<"$listing" ||
    fail "installed modhost does not list the installed $deliverable"
done
! grep -q "$PWD/$build" <<<"$listing" || fail "installed modhost lists modules of the build tree"

[ -d "$root/usr/lib/lv2" ] || fail "the package installs no LV2 bundles"
plugins=$(LV2_PATH="$root/usr/lib/lv2" lv2ls)
for alias in oscillator reverb vocoder logic; do
  grep -qx "urn:orlo-modules:lv2:$alias" <<<"$plugins" || fail "lv2ls does not find the installed $alias plugin"
done
echo "$plugins"

if ! log=$("${dpkg_root[@]}" -r orlo-modules 2>&1); then echo "$log" >&2; fail "dpkg -r failed"; fi
left=$(find "$root" \( -path "$root/var/lib/dpkg" -o -path "$root/stand-in" \) -prune -o -type f -print)
[ -z "$left" ] || fail "files left after removal: $left"
echo "package installs, runs and removes cleanly"

# The ZIP for 32-bit Windows hosts, when the win32 build is there: the four
# DLLs and the note, nothing else.
win32=build/win32
if [ -f "$win32/CPackConfig.cmake" ]; then
  rm -f "$win32"/orlo-modules-*-win32.zip
  if ! log=$(cd "$win32" && cpack -G ZIP 2>&1); then echo "$log" >&2; fail "cpack -G ZIP failed"; fi
  zip=$(ls "$win32"/orlo-modules-*-win32.zip)
  contents=$(cmake -E tar tf "$zip" | grep -v '/$' | sed 's|^[^/]*/||' | sort)
  expected=$(printf '%s\n' Kestrin.dll Orlo_Morvane.dll Orlo_Tessel_SE.dll Orlo_Voccoder.dll README.txt)
  [ "$contents" = "$expected" ] || fail "$zip holds: $contents"
  echo "windows archive: $zip"
fi
