daemon_running() {
  local pid="$1"
  kill -0 "$pid" 2>/dev/null || return 1
  # A recycled pid that belongs to another program is not ours to stop.
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'daemon\.js'
}

# Asks the daemon to quit over its control socket, then falls back to a
# signal for the pid in its pid file. Leaves no daemon behind or fails.
stop_daemon() {
  local actor="$1" dir pid="" i
  for dir in "$data_dir" "$config_dir"; do
    if [ -r "$dir/daemon.pid" ]; then
      pid="$(tr -dc '0-9' <"$dir/daemon.pid")"
      if [ -n "$pid" ]; then break; fi
    fi
  done
  if [ -S "$data_dir/control.sock" ] && [ -n "${node_bin:-}" ]; then
    "$node_bin" -e '
      const s = require("net").connect(process.argv[1]);
      s.setTimeout(3000, () => process.exit(1));
      s.on("connect", () => s.write(JSON.stringify({ action: "quit", actor: process.argv[2], id: process.argv[2] + "_" + Date.now() }) + "\n"));
      s.on("data", () => { s.end(); process.exit(0); });
      s.on("error", () => process.exit(1));
    ' "$data_dir/control.sock" "$actor" </dev/null >/dev/null 2>&1 || true
  fi
  if [ -z "$pid" ]; then return 0; fi
  for i in $(seq 50); do
    if ! daemon_running "$pid"; then return 0; fi
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null || true
  for i in $(seq 30); do
    if ! daemon_running "$pid"; then return 0; fi
    sleep 0.1
  done
  fail "could not stop the running daemon (pid $pid)"
}
