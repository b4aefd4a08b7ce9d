#!/usr/bin/env bash
# One line per port of an LV2 plugin, from lv2info: index, kind, symbol,
# range and default, and the scale points of a control. How run.sh's port
# symbols and settings for each peer were found.
#
#   bench/peers/ports.sh URI
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: ports.sh URI" >&2; exit 2; }
lv2info "$1" | awk '
  function flush() { if (symbol != "") printf "%-3s %-22s %-18s min=%s max=%s default=%s%s\n", index_, kind, symbol, lo, hi, def, points; symbol=""; kind=""; lo=hi=def="-"; points="" }
  /^[ \t]*Port [0-9]+:/ { flush(); index_=$2; sub(":", "", index_); inport=1; next }
  # The types are listed one a line, the first after "Type:".
  inport && /#[A-Za-z]*Port$/ { t=$NF; sub(/.*#/, "", t); sub(/Port$/, "", t); if (t != "") kind = (kind == "" ? t : kind "," t) }
  inport && /Symbol:/ { symbol=$2 }
  inport && /Minimum:/ { lo=$2 }
  inport && /Maximum:/ { hi=$2 }
  inport && /Default:/ { def=$2 }
  inport && /^[ \t]+-?[0-9.]+ = / { v=$1; $1=""; $2=""; sub(/^ +/, ""); points = points " [" v "=" $0 "]" }
  END { flush() }'
