#!/usr/bin/env bash
# Browser check of the result pages of a real run of an example project:
#   run_example.sh <pellistrad program> <folder of the tree-menu library> <example folder>
# Copies the example into a fresh working directory (with a blank in its
# name), puts the library there, where the pages look for it, runs the
# program on the example and opens the run's frame-set page in headless
# Chromium. Exits 77 (skipped) without chromium, unless CI=true.
set -euo pipefail
program=$1
library=$2
example=$3
here=$(dirname "$0")

if ! command -v chromium >/dev/null && ! command -v chromium-browser >/dev/null; then
  # CI installs chromium: there a missing browser is a fault, not a skip.
  if [ "${CI:-}" = true ]; then
    echo "chromium is not installed"
    exit 1
  fi
  echo "chromium is not installed: browser check skipped"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
work="$scratch/work dir"
mkdir -p "$work"
# Only what a run of the example reads, not what a user's runs left there:
# its project files, the files they name after EXTERN, and the settings,
# column and batch-switch files.
for input in "$example"/*.vxp "$example"/vxl_run.vxs "$example"/ssdefs.txt \
  "$example"/glbstreams.txt; do
  if [ -f "$input" ]; then cp -- "$input" "$work/"; fi
done
for project in "$example"/*.vxp; do
  sed -n 's/.*EXTERN[[:blank:]]*"\([^"]*\)".*/\1/p' "$project"
done | while IFS= read -r external; do
  case $external in /*) continue ;; esac
  if [ -f "$example/$external" ]; then
    mkdir -p -- "$(dirname -- "$work/$external")"
    cp -- "$example/$external" "$work/$external"
  fi
done
cp -- "$library/ftiens4.js" "$library/ua.js" "$library/ftie4style.css" "$work/"

project=$(cd "$work" && ls -- *.vxp)
name=${project%.vxp}
(cd "$work" && "$program" "$project" out.txt 0 1 run_silent >/dev/null)
main="$work/$name.res/${name}_main.htm"
echo "frame-set page: $main"
"$here/check_pages.sh" "$main" \
  "MORVELON RESULTS ($project)" "Morvelon log file" "Settings" "Samples"
