#!/usr/bin/env bash
# Notes when a step of `make test` starts and ends, so that run-all.sh can print the time each
# layer took before its closing line. One line per mark: "start|end <TAB> layer <TAB> seconds".
#   layer-clock.sh FILE reset          - forget the marks of an earlier run
#   layer-clock.sh FILE start LAYER    - LAYER begins now
#   layer-clock.sh FILE end LAYER      - LAYER ends now (a layer may run in several pieces)
#   layer-clock.sh FILE print          - the time of each layer, in the order they began
set -eu
file=$1
action=$2
layer=${3:-}
mkdir -p "$(dirname "$file")"
case $action in
  reset) : >"$file" ;;
  start | end) printf '%s\t%s\t%s\n' "$action" "$layer" "$(date +%s.%N)" >>"$file" ;;
  print)
    [ -s "$file" ] || exit 0
    echo "Time of each layer:"
    awk -F'\t' '
      $1 == "start" { if (!($2 in total)) { order[++n] = $2; total[$2] = 0 } began[$2] = $3 }
      $1 == "end" && ($2 in began) { total[$2] += $3 - began[$2]; delete began[$2] }
      END {
        for (i = 1; i <= n; i++) {
          s = int(total[order[i]] + 0.5)
          printf "  %-28s %4d min %02d s\n", order[i], int(s / 60), s % 60
        }
      }' "$file"
    ;;
  *)
    echo "layer-clock.sh: unknown action $action" >&2
    exit 2
    ;;
esac
