#!/usr/bin/env bash
# Makes a self-signed certificate for the sandbox origin: CN localhost, valid
# for DNS:localhost and IP:127.0.0.1. Writes <dir>/cert.pem and <dir>/key.pem,
# or keeps them when both are already there.
set -euo pipefail

if [ "$#" -ne 1 ]; then
  echo "usage: make-cert.sh <dir>" >&2
  exit 2
fi

dir="$1"
cert="$dir/cert.pem"
key="$dir/key.pem"

if [ -s "$cert" ] && [ -s "$key" ]; then
  exit 0
fi

mkdir -p "$dir"
tmp="$(mktemp -d "$dir/.make-cert.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT

(
  umask 077
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 825 \
    -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -addext "extendedKeyUsage=serverAuth" \
    -keyout "$tmp/key.pem" -out "$tmp/cert.pem" 2>"$tmp/openssl.log" || {
    cat "$tmp/openssl.log" >&2
    exit 1
  }
)
chmod 644 "$tmp/cert.pem"
mv -f "$tmp/key.pem" "$key"
mv -f "$tmp/cert.pem" "$cert"
