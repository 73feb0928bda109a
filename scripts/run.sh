#!/usr/bin/env bash
# Installs what is missing, builds Corvanthe and starts it (under Xvfb when there is no display).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANTHE_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
bin="$build/apps/desktop/corvanthe"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a dbus-run-session -- "$bin" "$@"
fi
exec "$bin" "$@"
