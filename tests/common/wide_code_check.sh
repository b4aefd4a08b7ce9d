#!/bin/sh
# Fails when a weak (shared, linker-chosen) function in the given static
# libraries holds a VEX or EVEX instruction: such a copy could be the one the
# linker keeps for every caller, plain kernels included, and fault on a CPU
# without AVX. Wide code belongs in the kernel regions' local functions only
# (modules/common/kernel_choice.h).
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for library in "$@"; do
    nm --defined-only "$library" | awk '$2 == "W" { print $3 }' | sort -u > "$work/weak"
    # Each function label, then its instructions; VEX and EVEX forms are the
    # mnemonics that start with "v" (vmovss, vaddps, ...), or use ymm/zmm.
    objdump -d --no-show-raw-insn "$library" |
        awk '/^[0-9a-f]+ <.*>:$/ { name = substr($2, 2, length($2) - 3); next }
             /^ +[0-9a-f]+:\tv[a-z0-9]+ / || /%[yz]mm/ { print name }' | sort -u > "$work/wide"
    if [ ! -s "$work/wide" ]; then
        echo "$library: no wide instructions at all, so nothing was checked" >&2
        status=1
    fi
    comm -12 "$work/weak" "$work/wide" > "$work/both"
    if [ -s "$work/both" ]; then
        echo "$library: weak functions with wide instructions:" >&2
        sed 's/^/  /' "$work/both" >&2
        status=1
    fi
done
exit $status
