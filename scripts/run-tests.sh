#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite three
# times: a normal build, ThreadSanitizer and AddressSanitizer+UBSan; then
# builds the libFuzzer harnesses (clang) and runs each one briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumetra-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Paths relative to the checkout, so that another clone reuses the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
echo "=== format: clang-format check of every tracked C++ file"
bash scripts/check-format.sh
PRESETS=${LUMETRA_TEST_PRESETS:-"default tsan asan fuzz"}
for preset in $PRESETS; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" -DLUMETRA_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)"
  echo "=== ${preset}: tests"
  ctest --preset "$preset" -j2
done
echo "All test runs passed: ${PRESETS}"
