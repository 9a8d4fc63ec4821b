#!/usr/bin/env bash
# One command for the soak: builds the program, the simulator and the soak
# driver, then runs them together for MINUTES (default 60) and leaves
# soak.csv, soak.png and the program's log in OUT (default build/soak).
set -euo pipefail
cd "$(dirname "$0")/../.."
MINUTES="${1:-60}"
OUT="${2:-build/soak}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumetra-ccache}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset default >/dev/null
cmake --build --preset default --target lumetra lumetra-sim lumetra_soak
build/bin/lumetra_soak --minutes "$MINUTES" --out "$OUT" \
  --lumetra build/bin/lumetra --sim build/bin/lumetra-sim --demo demo
