#!/bin/sh
# Figures of the source tree's shape, for before/after notes of changes that
# move code around:
#   cmake/house_figures.sh [build dir]     (from the top of the tree)
# the ten longest functions (lines, from ctags' end fields), the files of
# src/ over 900 lines and, when a build dir is given, the writable static
# data outside the run-state records (cmake/static_data.py --count).
set -eu
here=$(cd "$(dirname "$0")" && pwd)

echo "Ten longest functions (lines):"
ctags -R -x --_xformat='%{end} %n %N %F' --kinds-C++=f --languages=C++ src |
    awk '$1 ~ /^[0-9]+$/ { print $1 - $2 + 1, $3, $4 }' | sort -rn | head -10

echo "Files of src/ over 900 lines:"
find src -name '*.cpp' -o -name '*.h' | xargs wc -l | grep -v ' total$' |
    awk '$1 > 900' | sort -rn

if [ $# -gt 0 ] && [ -f "$here/static_data.py" ]; then
    echo "Writable static data outside the records:"
    python3 "$here/static_data.py" "$1" --count || true
fi
