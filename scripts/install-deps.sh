#!/usr/bin/env bash
# Installs the Debian packages Talvora needs to build, run and test.
# Idempotent and quiet when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libxkbcommon-dev libgl-dev qt6-charts-dev qt6-svg-dev qt6-translations-l10n
  qt6-l10n-tools qt6-tools-dev-tools libqt6svg6 qt6-qpa-plugins
  qcoro-qt6-dev
  libsqlite3-dev libssl-dev zlib1g-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  rclone fuse3
  xvfb xauth dbus dbus-x11 openssl python3
  fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The interface font comes from its npm package at set-up time, never at run time.
bash "$(dirname "${BASH_SOURCE[0]}")/fetch-fonts.sh" || true
