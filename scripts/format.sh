#!/usr/bin/env bash
# Formats the C++ sources with the checked-in .clang-format, or, with --check, fails
# naming every file that is not formatted (scripts/test.sh runs the check).
#   bash scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run -Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
