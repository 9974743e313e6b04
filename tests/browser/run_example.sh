#!/usr/bin/env bash
# Browser check of the result pages of an example run:
#   run_example.sh <example_run program> <folder of the tree-menu library>
# Writes the example run in a fresh working directory (with a blank in its
# name), puts the library there, where the pages look for it, and opens the
# run's frame-set page in headless Chromium. Exits 77 (skipped) without
# chromium, unless CI=true.
set -euo pipefail
example=$1
library=$2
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
cp -- "$library/ftiens4.js" "$library/ua.js" "$library/ftie4style.css" "$work/"

main=$("$example" "$work")
echo "frame-set page: $main"
"$here/check_pages.sh" "$main" \
  "MORVELON RESULTS (demo run.vxp)" "Morvelon log file" "Settings" "Samples" \
  "Sample 1: pop north" "Sample 2: pop south" "Molecular diversity" "Tajima's test" \
  "Summary tables" "Loci under selection" "Outlier loci"
