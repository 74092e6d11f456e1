#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command with DISPLAY set to an X server of its own: an Xvfb on a free display number
# that it picks itself, listening on its local socket only, ended by its process id afterwards
# whatever the command did.
#   with_private_x.sh COMMAND [ARGS...]
# When DISPLAY is set already (the Windows stage runs its whole Wine session on an Xvfb of its
# own, because Wine ties the session's desktop to the display of its first program), the command
# runs on that one.
set -u
if [ -n "${DISPLAY:-}" ]; then exec "$@"; fi
command -v Xvfb >/dev/null || { echo "$0: Xvfb is missing (package xvfb)" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/tm-x.XXXXXX")
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$dir"
}
trap cleanup EXIT
# Xvfb writes the number it took to the descriptor once it accepts connections.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 600); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$dir/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$dir/display" ] || { echo "$0: Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$dir/display") "$@"
