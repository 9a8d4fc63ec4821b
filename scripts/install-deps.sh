#!/usr/bin/env bash
# Installs every Debian 12 package Lumetra needs to build, test and run.
# Idempotent: packages already present are left alone.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build ccache pkg-config git clang-format
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  libmicrohttpd-dev libcpp-httplib-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libbrotli-dev libzip-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev libfuzzer-14-dev
  fonts-material-design-icons-iconfont fonts-font-awesome fonts-wine fonts-dejavu-core
  xvfb xauth x11-utils libxkbcommon-x11-0 libxcb-cursor0 qt6-qpa-plugins
  chromium
)
# Node.js builds the browser configurator (www/). A Node already installed
# (for example from NodeSource) is kept; otherwise Debian's own is used.
command -v node >/dev/null 2>&1 || PKGS+=(nodejs)
command -v npm >/dev/null 2>&1 || PKGS+=(npm)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
# The configurator's Node packages, exactly as the lockfile names them (the
# CMake build refreshes them whenever the lockfile changes).
WWW="$(dirname "$0")/../www"
if command -v npm >/dev/null 2>&1 && [[ ! -d "$WWW/node_modules" ]]; then
  (cd "$WWW" && npm ci --no-audit --no-fund --loglevel=error)
fi
