#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building, running and
# testing Talvexredo. Packages already present are skipped; the package index
# is refreshed once, and only when something has to be installed.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache curl
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev qtkeychain-qt6-dev
  libcurl4-openssl-dev nlohmann-json3-dev libpcre2-dev libpugixml-dev
  libcpp-httplib-dev libsqlite3-dev sqlite3 libgsf-1-dev libzip-dev libexpat1-dev
  libssl-dev zlib1g-dev libxlsxwriter-dev libpoppler-cpp-dev poppler-data antiword
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3-openpyxl python3-xlwt
  clang libclang-rt-14-dev clang-format
  fonts-wqy-zenhei xvfb xauth
  lintian appstream libsecret-1-0 gnome-keyring dbus-daemon
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
