#!/usr/bin/env bash
# Sandbox uninstall script: removes the stand-in Tembrix daemon of the current
# user, the way the product's uninstall script removes the real one.
#
# Environment (all optional):
#   TEMBRIX_NONINTERACTIVE=1    never prompt (this script never does)
#   TEMBRIX_KEEP_DATA=1         keep ~/.tembrix (wallet, chats, logs) for a reinstall
#   TEMBRIX_SANDBOX_NO_KILL=1   leave the desktop program running
#
# This script may arrive on bash's standard input: children get /dev/null.
set -euo pipefail

say() { printf 'tembrix-uninstall: %s\n' "$*"; }
fail() { printf 'tembrix-uninstall: error: %s\n' "$*" >&2; exit "${2:-1}"; }

[ -n "${HOME:-}" ] || fail "HOME is not set"

data_dir="$HOME/.tembrix"
config_dir="$HOME/.config/tembrix"
bin_dir="$HOME/.local/bin"
node_bin="$(command -v node || true)"

{{STOP_DAEMON}}

say "stopping the daemon"
stop_daemon uninstaller

say "removing the daemon's program and settings"
rm -f "$bin_dir/tembrix" \
  "$data_dir/daemon.js" "$data_dir/daemon.json" "$data_dir/credentials" \
  "$data_dir/connect_info.json" "$config_dir/connect_info.json" \
  "$data_dir/daemon.pid" "$config_dir/daemon.pid" \
  "$data_dir/control.sock" "$data_dir/paused.flag"

if [ "${TEMBRIX_KEEP_DATA:-}" = "1" ]; then
  say "keeping $data_dir (wallet and chats) for a future reinstall"
  rmdir "$config_dir" 2>/dev/null || true
else
  say "removing $data_dir and $config_dir"
  rm -rf "$data_dir" "$config_dir"
fi

# The desktop program that runs this script is one of its ancestors (directly,
# or above the privilege helper). Only that process is ended, never another
# copy of the program on this machine.
desktop_ancestor() {
  local pid="$PPID" comm
  while [ -n "$pid" ] && [ "$pid" -gt 1 ]; do
    comm="$(cat "/proc/$pid/comm" 2>/dev/null || true)"
    if [ "$comm" = "tembrix-desktop" ]; then
      printf '%s\n' "$pid"
      return 0
    fi
    pid="$(sed -n 's/^PPid:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null || true)"
  done
  return 1
}

if [ "${TEMBRIX_SANDBOX_NO_KILL:-}" != "1" ] && desktop_pid="$(desktop_ancestor)"; then
  say "closing the desktop program (pid $desktop_pid) in a moment"
  # Detached and silent, so the program is not kept waiting on our output; if
  # the program has already quit by then, this does nothing.
  (
    sleep 2
    if [ "$(cat "/proc/$desktop_pid/comm" 2>/dev/null || true)" = "tembrix-desktop" ]; then
      kill -TERM "$desktop_pid" 2>/dev/null || true
    fi
  ) </dev/null >/dev/null 2>&1 &
fi

say "Tembrix uninstalled."
