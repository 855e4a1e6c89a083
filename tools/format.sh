#!/usr/bin/env bash
# Checks that every C++ file of the tree is laid out as .clang-format says, with the
# clang-format of Debian's packages (version 14: newer releases lay out the same file
# differently). With --fix it rewrites the files that differ instead. Extra arguments name the
# files to look at in place of the whole tree.
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
if [ "${1:-}" = "--fix" ]; then
    fix=1
    shift
fi
format=${CLANG_FORMAT:-clang-format-14}
command -v "$format" >/dev/null || { echo "format.sh: $format is not installed" >&2; exit 2; }
if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.cc')
fi
[ ${#files[@]} -gt 0 ] || exit 0
if [ $fix = 1 ]; then
    "$format" -i "${files[@]}"
else
    "$format" --dry-run --Werror "${files[@]}"
fi
