#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo studio: the simulated
# equipment on loopback and Lumetra on the demo working folder. On a machine
# without a display, Lumetra runs inside a virtual X server (xvfb-run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumetra-ccache}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset default >/dev/null
cmake --build --preset default --target lumetra lumetra-sim

SIM_PID=""
cleanup() { [[ -n "$SIM_PID" ]] && kill "$SIM_PID" 2>/dev/null || true; }
trap cleanup EXIT INT TERM

if [[ -f demo/sim.args ]]; then
  SIM_LOG=$(mktemp)
  # shellcheck disable=SC2046
  build/bin/lumetra-sim $(grep -v '^#' demo/sim.args) >"$SIM_LOG" 2>&1 &
  SIM_PID=$!
  for _ in $(seq 50); do
    grep -q '^ready' "$SIM_LOG" && break
    kill -0 "$SIM_PID" 2>/dev/null || { cat "$SIM_LOG"; echo "lumetra-sim did not start"; exit 1; }
    sleep 0.2
  done
  echo "Simulated studio equipment:"; grep '^listening' "$SIM_LOG" | sed 's/^/  /'
fi

ARGS=(--workdir demo --emulator-address 127.0.0.1 "$@")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: running Lumetra under xvfb-run (a virtual 1080x1920 screen)."
  echo "Add --screenshot FILE to save what it shows."
  xvfb-run -a -s "-screen 0 1080x1920x24" build/bin/lumetra "${ARGS[@]}"
else
  build/bin/lumetra "${ARGS[@]}"
fi
