#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Corvanthe need,
# skipping the ones already present; with --bench also the benchmarks' reference tools.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libdbusmenu-glib-dev libnotify-dev libegl-dev
  libcurl4-openssl-dev nlohmann-json3-dev libzip-dev zlib1g-dev libbrotli-dev brotli
  libssl-dev libre2-dev libcpp-httplib-dev libfmt-dev libxxhash-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus dbus-x11 webkit2gtk-driver
  python3 nodejs openssl
  lua5.1 lua-busted lua-check strace
)

# Bench section (scripts/bench.sh passes --bench): the reference tools that the
# benchmarks time beside the program's own code, never needed to build or test.
if [ "${1:-}" = "--bench" ]; then
  packages+=(zip unzip libarchive-tools pigz)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node.js and npm may come from another source than Debian's packages; accept any on PATH.
if command -v node >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs}")
fi
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi
read -r -a missing <<<"${missing[*]}"

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The interface's npm packages, exactly as the committed lock file pins them; skipped while
# the installed tree matches the lock.
ui="$(cd "$(dirname "${BASH_SOURCE[0]}")/../apps/desktop/ui" && pwd)"
if [ ! -f "$ui/node_modules/.package-lock.json" ] || [ "$ui/package-lock.json" -nt "$ui/node_modules/.package-lock.json" ]; then
  (cd "$ui" && npm ci --no-audit --no-fund --loglevel=error)
fi
