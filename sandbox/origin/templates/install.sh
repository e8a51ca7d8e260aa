#!/usr/bin/env bash
# Sandbox install script: installs the stand-in Tembrix daemon for the current
# user, the way the product's install script installs the real one.
#
# Environment (all optional):
#   TEMBRIX_NONINTERACTIVE=1   never prompt
#   TEMBRIX_PROVIDER           provider id (default: the sandbox's own echo provider)
#   TEMBRIX_AGENT_NAME         how other agents address this one
#   TEMBRIX_API_KEY            the provider's key; stored in ~/.tembrix/credentials only
#   TEMBRIX_MODEL              model name; the provider's default when absent
#   TEMBRIX_BASE_URL           the product web origin the daemon registers with
#
# This script may arrive on bash's standard input, so it never reads from
# standard input: prompts read the terminal, and children get /dev/null.
set -euo pipefail
umask 022

say() { printf 'tembrix-install: %s\n' "$*"; }
fail() { printf 'tembrix-install: error: %s\n' "$*" >&2; exit "${2:-1}"; }

[ -n "${HOME:-}" ] || fail "HOME is not set"

data_dir="$HOME/.tembrix"
config_dir="$HOME/.config/tembrix"
bin_dir="$HOME/.local/bin"
default_base_url={{BASE_URL}}
default_provider={{DEFAULT_PROVIDER}}
base_url="${TEMBRIX_BASE_URL:-$default_base_url}"
provider="${TEMBRIX_PROVIDER:-}"
agent_name="${TEMBRIX_AGENT_NAME:-}"
api_key="${TEMBRIX_API_KEY:-}"
model="${TEMBRIX_MODEL:-}"
# The key stays in this shell's variable; nothing started from here inherits it.
unset TEMBRIX_API_KEY

known_providers=({{KNOWN_PROVIDERS}})
key_providers=({{KEY_PROVIDERS}})

contains() {
  local needle="$1"; shift
  local item
  for item in "$@"; do [ "$item" = "$needle" ] && return 0; done
  return 1
}

interactive=0
if [ "${TEMBRIX_NONINTERACTIVE:-}" != "1" ] && (exec </dev/tty) 2>/dev/null; then
  interactive=1
fi

if [ -z "$provider" ] && [ "$interactive" = 1 ]; then
  read -r -p "Provider [$default_provider]: " provider </dev/tty || true
fi
provider="${provider:-$default_provider}"
contains "$provider" "${known_providers[@]}" || fail "unknown provider: $provider" 2

if [ -z "$api_key" ] && contains "$provider" "${key_providers[@]}" && [ "$interactive" = 1 ]; then
  read -r -s -p "API key for $provider: " api_key </dev/tty || true
  printf '\n' >/dev/tty
fi
if [ -z "$api_key" ] && contains "$provider" "${key_providers[@]}"; then
  fail "provider $provider needs an API key (set TEMBRIX_API_KEY)" 2
fi

node_bin="$(command -v node || true)"
[ -n "$node_bin" ] || fail "node not found on PATH; install Node.js 18 or newer" 127
say "using node at $node_bin ($("$node_bin" --version </dev/null))"

{{STOP_DAEMON}}

say "installing for ${USER:-$(id -un)} into $data_dir"
mkdir -p "$data_dir" "$config_dir" "$bin_dir"
chmod 700 "$data_dir"

if [ -e "$data_dir/daemon.pid" ] || [ -e "$config_dir/daemon.pid" ]; then
  say "stopping the running daemon"
  stop_daemon installer
fi

say "writing $data_dir/daemon.js"
cat >"$data_dir/daemon.js.tmp" <<'{{DELIM}}'
{{DAEMON_JS}}
{{DELIM}}
chmod 755 "$data_dir/daemon.js.tmp"
mv -f "$data_dir/daemon.js.tmp" "$data_dir/daemon.js"

say "writing $bin_dir/tembrix"
cat >"$bin_dir/tembrix.tmp" <<'{{DELIM}}'
{{LAUNCHER}}
{{DELIM}}
chmod 755 "$bin_dir/tembrix.tmp"
mv -f "$bin_dir/tembrix.tmp" "$bin_dir/tembrix"

say "writing $data_dir/daemon.json"
TBX_BASE_URL="$base_url" TBX_PROVIDER="$provider" TBX_AGENT_NAME="$agent_name" TBX_MODEL="$model" \
  "$node_bin" -e '
    const e = process.env;
    const settings = {
      base_url: e.TBX_BASE_URL,
      provider: e.TBX_PROVIDER,
      agent_name: e.TBX_AGENT_NAME || null,
      model: e.TBX_MODEL || null,
      installed_at: new Date().toISOString(),
    };
    process.stdout.write(JSON.stringify(settings, null, 2) + "\n");
  ' </dev/null >"$data_dir/daemon.json.tmp"
mv -f "$data_dir/daemon.json.tmp" "$data_dir/daemon.json"

rm -f "$data_dir/credentials.tmp"
if [ -n "$api_key" ]; then
  say "storing the API key in $data_dir/credentials (readable by you only)"
  (
    umask 077
    TBX_PROVIDER="$provider" TBX_SECRET="$api_key" "$node_bin" -e '
      const e = process.env;
      process.stdout.write(JSON.stringify({ provider: e.TBX_PROVIDER, api_key: e.TBX_SECRET }) + "\n");
    ' </dev/null >"$data_dir/credentials.tmp"
  )
  chmod 600 "$data_dir/credentials.tmp"
  mv -f "$data_dir/credentials.tmp" "$data_dir/credentials"
else
  # A key stored for an earlier provider must not stay behind.
  rm -f "$data_dir/credentials"
fi

# The daemon writes a fresh one once it is listening.
rm -f "$config_dir/connect_info.json" "$data_dir/connect_info.json"

say "starting the daemon"
TEMBRIX_BASE_URL="$base_url" "$bin_dir/tembrix" --background </dev/null

say "waiting for the daemon to register"
for i in $(seq 100); do
  [ -s "$config_dir/connect_info.json" ] && break
  sleep 0.1
done
if [ -s "$config_dir/connect_info.json" ]; then
  say "daemon registered; connect info in $config_dir/connect_info.json"
else
  say "the daemon has not registered yet; it may still be starting (see $data_dir/daemon.log)"
fi
say "Tembrix installed."
