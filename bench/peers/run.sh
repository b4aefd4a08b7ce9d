#!/usr/bin/env bash
# The side-by-side benchmark: our four plugins and the plugins and programs
# users would pick instead, on the same signals, interleaved in rounds, and
# one table of the results.
#
#   bench/peers/setup.sh                      # once: peers, tools, signals
#   bench/peers/run.sh [--rounds N] [--repeat N] [--seconds S] [--out DIR]
#
# Each LV2 row is lv2_peer_bench (blocks of 256 at 44.1 kHz, thread CPU time,
# a fresh instance per repetition); each sox row is the CPU time (user +
# system) of the sox command minus that of the same sox command without the
# effect, measured in adjacent pairs. Every round runs every row once, in an
# order of its own, so that the machine's load falls on all rows alike; a
# row's figure is the median of all its repetitions over all rounds, with
# their minimum and maximum as the spread.
#
# Writes DIR/table.txt (also printed, with the goals' ratios under the
# table), DIR/table.csv and DIR/chart.png (each row's ratio to ours on a log
# scale); DIR defaults to build/peers/results.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
rounds=3
repeat=3
seconds=60
outdir="$root/build/peers/results"
signals="$root/build/peers/signals"
bench="$root/build/default/bench/peers/lv2_peer_bench"
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --repeat) repeat="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --out) outdir="$2"; shift 2 ;;
    --signals) signals="$2"; shift 2 ;;
    --bench) bench="$2"; shift 2 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
for tool in sox lv2info gnuplot; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing; run bench/peers/setup.sh" >&2; exit 1; }
done
[ -x "$bench" ] || { echo "run.sh: $bench is missing; build the default preset" >&2; exit 1; }
for signal in saw110 white pink speech speech_gaps; do
  [ -s "$signals/$signal.wav" ] || { echo "run.sh: $signals/$signal.wav is missing; run bench/peers/setup.sh" >&2; exit 1; }
done
# Our bundles first, then the system's.
export LV2_PATH="$root/build/default/lib/lv2:${LV2_PATH:-/usr/local/lib/lv2:/usr/lib/lv2:/usr/lib/x86_64-linux-gnu/lv2}"
mkdir -p "$outdir"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rate=44100
frames=$(awk -v s="$seconds" -v r="$rate" 'BEGIN { printf "%d", s * r + 0.5 }')

OURS_VOCODER=urn:orlo-modules:lv2:vocoder
OURS_REVERB=urn:orlo-modules:lv2:reverb
OURS_OSCILLATOR=urn:orlo-modules:lv2:oscillator
MDA_VOCODER=http://drobilla.net/plugins/mda/Vocoder
LV2VOCODER=http://home.gna.org/lv2vocoder/1
CALF_VOCODER=http://calf.sourceforge.net/plugins/Vocoder
MDA_AMBIENCE=http://drobilla.net/plugins/mda/Ambience
CALF_REVERB=http://calf.sourceforge.net/plugins/Reverb
DRAGONFLY_ROOM=urn:dragonfly:room
DRAGONFLY_PLATE=urn:dragonfly:plate

# Calf's Vocoder lists its band settings as numbers 0 to 4 with no labels:
# count the bands each one runs from its per-band level meters after a
# short run on noise.
calf_bands() {
  "$bench" "$CALF_VOCODER" -s 2 -n 1 --show-controls -c bands="$1" \
    -i in_l="$signals/white.wav" -i in_r="$signals/white.wav" \
    -i sidechain="$signals/white.wav" -i sidechain2="$signals/white.wav" |
    awk '/^lv2_peer_bench_controls/ { n = 0; for (i = 2; i <= NF; ++i) if ($i ~ /^level[0-9]+=/) { split($i, kv, "="); if (kv[2] + 0 > 0) ++n } print n }'
}
calf_default_bands=$(calf_bands 2)
calf_top_bands=$(calf_bands 4)

# The rows: job | signal | system | setting | bands | how. `how` is either
# "lv2 URI ARGS..." (lv2_peer_bench's arguments, signals by name) or
# "sox EFFECT..." (sox on the signal with and without the effect) or
# "soxgen EFFECT..." (sox generating from nothing, against silence).
rows=()
ours_vocoder_labels=(8 16 32 128)
for pair in saw110:speech saw110:speech_gaps pink:speech; do
  carrier=${pair%%:*} modulator=${pair##*:}
  signal="$carrier+$modulator"
  for label in "${ours_vocoder_labels[@]}"; do
    rows+=("vocoder|$signal|ours|Bands=$label|$((label - 1))|lv2 $OURS_VOCODER -i carrier=$carrier -i modulator=$modulator -c bands=$((label - 1))")
  done
  # mda Vocoder: the modulator on its left input (mod_in default Left).
  rows+=("vocoder|$signal|mda Vocoder|default|8|lv2 $MDA_VOCODER -i left_in=$modulator -i right_in=$carrier")
  rows+=("vocoder|$signal|mda Vocoder|quality=1|16|lv2 $MDA_VOCODER -i left_in=$modulator -i right_in=$carrier -c quality=1")
  rows+=("vocoder|$signal|lv2vocoder|active=16|16|lv2 $LV2VOCODER -i formant=$modulator -i carrier=$carrier -c active=16")
  for setting in 2 4; do
    bands=$calf_default_bands; [ "$setting" = 4 ] && bands=$calf_top_bands
    name="bands=$setting"; [ "$setting" = 2 ] && name="default"
    rows+=("vocoder|$signal|Calf Vocoder|$name stereo|$bands|lv2 $CALF_VOCODER -i in_l=$carrier -i in_r=$carrier -i sidechain=$modulator -i sidechain2=$modulator -c bands=$setting")
  done
done
for signal in white speech speech_gaps; do
  rows+=("reverb|$signal|ours|default|-|lv2 $OURS_REVERB -i input=$signal")
  rows+=("reverb|$signal|mda Ambience|default stereo|-|lv2 $MDA_AMBIENCE -i left_in=$signal -i right_in=$signal")
  rows+=("reverb|$signal|Calf Reverb|default stereo|-|lv2 $CALF_REVERB -i in_l=$signal -i in_r=$signal")
  rows+=("reverb|$signal|Dragonfly Room|default stereo|-|lv2 $DRAGONFLY_ROOM -i lv2_audio_in_1=$signal -i lv2_audio_in_2=$signal")
  rows+=("reverb|$signal|Dragonfly Plate|default stereo|-|lv2 $DRAGONFLY_PLATE -i lv2_audio_in_1=$signal -i lv2_audio_in_2=$signal")
  # sox's reverb makes two channels of a mono input and mixes them back down.
  rows+=("reverb|$signal|sox reverb|default, mono|-|sox reverb")
done
# 110 Hz is 3 V at 1 V/oct around 440 Hz at 5 V; wave 2 is Saw.
rows+=("oscillator|-|ours|1 voice, saw 110 Hz|-|lv2 $OURS_OSCILLATOR -c pitch=3 -c wave=2 -c unison=0")
rows+=("oscillator|-|ours|7 voices, saw 110 Hz|-|lv2 $OURS_OSCILLATOR -c pitch=3 -c wave=2 -c unison=1")
rows+=("oscillator|-|sox synth|sawtooth 110 Hz|-|soxgen synth $seconds sawtooth 110")

# Thread-free CPU seconds of one command (user + system, to the millisecond).
cpu_seconds() {
  local TIMEFORMAT='%3U %3S'
  { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.3f", $1 + $2 }'
}

sox_out=(-e floating-point -b 32 "$work/sox.wav")
measure() {  # measure ROW_INDEX: appends "index ns_per_sample" lines to $work/raw
  local index="$1" how="${rows[$1]##*|}" signal
  signal=$(echo "${rows[$1]}" | cut -d'|' -f2)
  read -r -a words <<<"$how"
  case "${words[0]}" in
    lv2)
      local args=()
      for word in "${words[@]:1}"; do
        # Signal names become files.
        if [[ "$word" =~ ^([a-z_0-9]+)=([a-z_0-9]+)$ ]] && [ -f "$signals/${BASH_REMATCH[2]}.wav" ]; then
          word="${BASH_REMATCH[1]}=$signals/${BASH_REMATCH[2]}.wav"
        fi
        args+=("$word")
      done
      "$bench" "${args[@]}" -s "$seconds" -n "$repeat" |
        awk -v i="$index" '/^lv2_peer_bench /{ for (f = 2; f <= NF; ++f) if ($f ~ /^runs=/) { sub(/^runs=/, "", $f); n = split($f, v, ","); for (k = 1; k <= n; ++k) print i, v[k] } }' >>"$work/raw"
      ;;
    sox | soxgen)
      for ((k = 0; k < repeat; ++k)); do
        local plain with
        if [ "${words[0]}" = sox ]; then
          plain=$(cpu_seconds sox -R "$signals/$signal.wav" "${sox_out[@]}")
          with=$(cpu_seconds sox -R "$signals/$signal.wav" "${sox_out[@]}" "${words[@]:1}")
        else
          # The null input's rate given, or sox makes it 48 kHz and adds a resampler.
          plain=$(cpu_seconds sox -R -r "$rate" -c 1 -n "${sox_out[@]}" trim 0 "$seconds")
          with=$(cpu_seconds sox -R -r "$rate" -c 1 -n "${sox_out[@]}" "${words[@]:1}")
        fi
        awk -v i="$index" -v a="$with" -v b="$plain" -v f="$frames" 'BEGIN { printf "%d %.4f\n", i, (a - b) * 1e9 / f }' >>"$work/raw"
      done
      ;;
  esac
}

: >"$work/raw"
for ((round = 1; round <= rounds; ++round)); do
  echo "round $round of $rounds: ${#rows[@]} rows" >&2
  # A new order each round: a disturbance that comes back at the period of a
  # round would otherwise fall on the same rows every time.
  for index in $(printf '%s\n' "${!rows[@]}" | shuf --random-source=<(yes "$round")); do measure "$index"; done
done

# The CPU as /proc/cpuinfo names it; a virtual machine's name can be generic,
# so its family, model and widest vector extension go with it.
cpu=$(awk -F': ' '/^model name/ && !name { name = $2 } /^cpu family/ && !family { family = $2 } /^model\t/ && !model { model = $2 }
  /^flags/ && !flags { flags = $2 } /^processor/ { ++count }
  END { vec = flags ~ /avx512f/ ? "AVX-512" : flags ~ /avx2/ ? "AVX2" : "SSE"; printf "%s (family %s, model %s, %s, %d logical CPUs)", name, family, model, vec, count }' /proc/cpuinfo)
printf '%s\n' "${rows[@]}" >"$work/rows"
# Median, minimum and maximum per row; the ratio to our row of the same job
# and signal (vocoders: ours at the same band count, per sample).
awk -v rate="$rate" -v csv="$outdir/table.csv" -v chart="$work/chart.dat" -v cpu="$cpu" '
  function median(list, n,   i, j, t, a) {
    n = split(list, a, " "); for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    lo = a[1]; hi = a[n]; return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  # Our vocoder runs label - 1 bands: a peer with N bands meets ours at label N.
  function keyOf(i) { return job[i] "|" sig[i] (job[i] != "vocoder" ? "" : "|" (sys[i] == "ours" ? bands[i] + 1 : bands[i])) }
  FNR == NR { runs[$1] = runs[$1] " " $2; next }
  { row[FNR - 1] = $0; count = FNR }
  END {
    FS = "|"
    for (i = 0; i < count; ++i) {
      split(row[i], f, "|"); job[i] = f[1]; sig[i] = f[2]; sys[i] = f[3]; set[i] = f[4]; bands[i] = f[5]
      med[i] = median(runs[i]); low[i] = lo; high[i] = hi
      if (sys[i] == "ours") {
        if (!(keyOf(i) in ours)) ours[keyOf(i)] = med[i]
      }
    }
    printf "# %s, blocks of 256 at %d Hz; CPU ns per sample frame, median (min-max) of all repetitions\n", cpu, rate
    printf "%-10s %-18s %-15s %-22s %5s %20s %11s %10s %9s\n", "job", "signal", "system", "setting", "bands", "ns/sample", "ns/band-smp", "x realtime", "ratio"
    print "job,signal,system,setting,bands,ns_per_sample_median,ns_per_sample_min,ns_per_sample_max,ns_per_band_sample,times_realtime,ratio_to_ours" > csv
    for (i = 0; i < count; ++i) {
      key = keyOf(i)
      ratio = (key in ours) && ours[key] > 0 ? sprintf("%.2f", med[i] / ours[key]) : "-"
      perBand = job[i] == "vocoder" && bands[i] > 0 ? sprintf("%.3f", med[i] / bands[i]) : "-"
      realtime = med[i] > 0 ? sprintf("%.0f", 1e9 / (med[i] * rate)) : "-"
      spread = sprintf("%.2f (%.2f-%.2f)", med[i], low[i], high[i])
      printf "%-10s %-18s %-15s %-22s %5s %20s %11s %10s %9s\n", job[i], sig[i], sys[i], set[i], bands[i], spread, perBand, realtime, ratio
      printf "%s,%s,%s,\"%s\",%s,%.4f,%.4f,%.4f,%s,%s,%s\n", job[i], sig[i], sys[i], set[i], bands[i], med[i], low[i], high[i], perBand, realtime, ratio >> csv
      if (sys[i] != "ours" && ratio != "-") printf "\"%s%s: %s %s\" %s\n", job[i], (sig[i] == "-" ? "" : ", " sig[i]), sys[i], set[i], ratio > chart
    }
    # The goals, each a ratio in this run (per signal).
    print ""
    for (i = 0; i < count; ++i) {
      if (job[i] == "vocoder" && sys[i] == "mda Vocoder" && set[i] == "default") {
        for (j = 0; j < count; ++j) if (job[j] == "vocoder" && sys[j] == "ours" && sig[j] == sig[i] && bands[j] == 127)
          goal(sprintf("vocoder %s: mda Vocoder default per band-sample / ours at 127 bands", sig[i]), (med[i] / bands[i]) / (med[j] / bands[j]), ">=", 8)
        for (j = 0; j < count; ++j) if (job[j] == "vocoder" && sys[j] == "ours" && sig[j] == sig[i] && bands[j] == 7)
          goal(sprintf("vocoder %s: mda Vocoder default (8 bands) / ours Bands=8, per sample", sig[i]), med[i] / med[j], ">", 1)
      }
      if (job[i] == "reverb" && sys[i] == "ours") {
        for (j = 0; j < count; ++j) if (job[j] == "reverb" && sig[j] == sig[i] && sys[j] == "mda Ambience")
          goal(sprintf("reverb %s: ours / mda Ambience, per sample", sig[i]), med[i] / med[j], "<=", 1)
        for (j = 0; j < count; ++j) if (job[j] == "reverb" && sig[j] == sig[i] && sys[j] == "sox reverb")
          goal(sprintf("reverb %s: sox reverb / ours, per sample", sig[i]), med[j] / med[i], ">=", 8)
      }
      if (job[i] == "oscillator" && sys[i] == "sox synth")
        for (j = 0; j < count; ++j) if (job[j] == "oscillator" && sys[j] == "ours" && set[j] ~ /^1 voice/)
          goal("oscillator: sox synth / ours 1 voice, per sample", med[i] / med[j], ">=", 10)
    }
  }
  function goal(text, value, relation, target,   met) {
    met = relation == ">=" ? value >= target : relation == ">" ? value > target : value <= target
    printf "goal %-82s %7.2f (%s %g) %s\n", text, value, relation, target, met ? "met" : "NOT met"
  }' "$work/raw" "$work/rows" | tee "$outdir/table.txt"

# Horizontal bars from 1 (ours) to each row's ratio, the first row on top.
bars=$(wc -l <"$work/chart.dat")
gnuplot <<EOF_PLOT
set terminal pngcairo noenhanced size 1300,$((160 + 22 * bars)) font ",10"
set output "$outdir/chart.png"
set title "CPU time per sample as a multiple of ours, same run (log scale; 1 = ours, right of it = slower than ours)\n$cpu"
set logscale x
set xrange [0.1:*]
set xlabel "ratio to ours"
set yrange [$bars:-1]
set ytics scale 0
set grid xtics
set style fill solid 0.6
unset key
plot "$work/chart.dat" using (\$2):0:(1 < \$2 ? 1 : \$2):(1 < \$2 ? \$2 : 1):(\$0 - 0.4):(\$0 + 0.4):ytic(1) with boxxyerror, \
     "$work/chart.dat" using (\$2):0:(sprintf(" %.2f", \$2)) with labels left
EOF_PLOT
echo "wrote $outdir/table.txt, $outdir/table.csv, $outdir/chart.png" >&2
