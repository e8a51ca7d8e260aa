#!/usr/bin/env bash
# Sandbox install script in failure mode: twenty lines of errors, exit 3.
echo "tembrix-install: starting (failure mode)"
for i in $(seq 20); do
  echo "tembrix-install: error line $i of 20" >&2
done
exit 3
