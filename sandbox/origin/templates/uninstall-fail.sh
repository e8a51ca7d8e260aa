#!/usr/bin/env bash
# Sandbox uninstall script in failure mode: ten lines of errors, exit 2.
echo "tembrix-uninstall: starting (failure mode)"
for i in $(seq 10); do
  echo "tembrix-uninstall: error line $i of 10" >&2
done
exit 2
