#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what .clang-format makes of it.
# `bash scripts/check-format.sh --fix` rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/lumetra-format.$$; then
  head -40 /tmp/lumetra-format.$$
  rm -f /tmp/lumetra-format.$$
  echo "Formatting differs: run 'bash scripts/check-format.sh --fix'"
  exit 1
fi
rm -f /tmp/lumetra-format.$$
echo "format: ${#files[@]} files clean"
