#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tool in a sway session, as a user of a Wayland desktop runs it: a headless sway (software
# rendering, no input devices) with Xwayland, two instances of foot (native Wayland windows)
# with titles of their own, an xmessage (an X client that sets no _NET_WM_PID) and the tool's own
# window as a native Wayland client (where qt6-wayland is installed). The listing must name each
# foot process after its own window, the xmessage process and the tool after theirs; without
# sway's socket, only the X client.
#   sway_session_test.sh TOOL
# sway refuses to run as root, so the session runs as a throw-away user: an unused uid, given
# by setpriv. Everything runs in a network and a mount namespace of its own: Xwayland's abstract
# socket meets no other X server of the machine, and the user's account (Xwayland lets in no
# client of a uid without one) is an entry in a copy of /etc/passwd mounted over the real one
# in this namespace only. Every process that the test started is ended by its id. Exit code 77: skipped (a program is missing, or not root).
set -euo pipefail
tool=$1

for program in sway foot xmessage setpriv unshare ip; do
  if ! command -v "$program" >/dev/null; then
    echo "SKIP: $program is not installed (packages sway, foot, x11-utils, util-linux, iproute2)"
    exit 77
  fi
done
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the session's throw-away user is given by root (setpriv)"
  exit 77
fi
if [ -z "${TM_SWAY_NAMESPACE:-}" ]; then
  exec unshare --net --mount --propagation private env TM_SWAY_NAMESPACE=1 bash "$0" "$@"
fi
# The X server lets local clients in as the machine's own host, which it finds among the
# addresses of the network's interfaces: the namespace's loopback must be up.
ip link set lo up

# A uid that no account and no process has.
uid=""
for candidate in $(seq 62000 62999); do
  getent passwd "$candidate" >/dev/null && continue
  if grep -qE "^Uid:\s+$candidate\s" /proc/[0-9]*/status 2>/dev/null; then continue; fi
  uid=$candidate
  break
done
[ -n "$uid" ] || { echo "no unused uid found" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/tm-sway.XXXXXX")
chmod 755 "$dir"
mkdir "$dir/run" "$dir/home"
cp /etc/passwd "$dir/passwd"
echo "tm-sway:x:$uid:$uid:sway session of a test:$dir/home:/bin/sh" >>"$dir/passwd"
chmod 644 "$dir/passwd"
mount --bind "$dir/passwd" /etc/passwd
chown "$uid:$uid" "$dir/run" "$dir/home"
chmod 700 "$dir/run"
# The session's variables, written by sway's first command: DISPLAY names its Xwayland.
printf 'exec env > %s/home/session.env\n' "$dir" >"$dir/config"
chmod 644 "$dir/config"

tab=$'\t'
pids=()
cleanup() {
  local pid
  # The tool's window first, so that it closes while its compositor still runs.
  for pid in $(printf '%s\n' "${pids[@]}" | tac); do kill "$pid" 2>/dev/null || true; done
  # sway ends its Xwayland and the clients lose their compositor.
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  umount /etc/passwd 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

as_user=(setpriv --reuid="$uid" --regid="$uid" --clear-groups
         env -i PATH=/usr/bin:/bin HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run")
"${as_user[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway -c "$dir/config" >"$dir/sway.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q '^DISPLAY=' "$dir/home/session.env" 2>/dev/null && break
  kill -0 "${pids[0]}" 2>/dev/null || { cat "$dir/sway.log" >&2; exit 1; }
  sleep 0.1
done
grep -q '^DISPLAY=' "$dir/home/session.env" || { echo "sway did not start" >&2; cat "$dir/sway.log" >&2; exit 1; }
session=()
for name in WAYLAND_DISPLAY SWAYSOCK DISPLAY; do
  session+=("$(grep "^$name=" "$dir/home/session.env")")
done

# Two instances of one program, each with its own window, and an X client without a pid of its
# own. Each runs as the session's user; its id is the program's (setpriv and env exec it).
"${as_user[@]}" "${session[@]}" foot --title "tm-foot-first" sleep 60 >"$dir/foot1.log" 2>&1 &
foot1=$!; pids+=("$foot1")
"${as_user[@]}" "${session[@]}" foot --title "tm-foot-second" sleep 60 >"$dir/foot2.log" 2>&1 &
foot2=$!; pids+=("$foot2")
"${as_user[@]}" "${session[@]}" xmessage -title "tm-xmessage" "no _NET_WM_PID" >"$dir/xmessage.log" 2>&1 &
xmessage=$!; pids+=("$xmessage")

# The tool's own window, a native Wayland one (Qt's Wayland platform, qt6-wayland), where the
# plugin is installed: the listing names the tool after its window's title too.
expected_gui=()
gui=""
if ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1; then
  "${as_user[@]}" "${session[@]}" QT_QPA_PLATFORM=wayland \
    QUORVIA_USER_REGISTRY="$dir/home/window-registry.db" ASAN_OPTIONS="${ASAN_OPTIONS:-}" \
    "$tool" >"$dir/window.log" 2>&1 &
  gui=$!; pids+=("$gui")
  expected_gui=("$gui${tab}Task Manager")
else
  echo "note: qt6-wayland is not installed; the tool's own window is not tried natively"
fi

# The tool, as the session's user (sway's socket is its own), lists the three with their titles;
# it may take a moment for the windows to appear. Without sway's socket the tool falls back to
# the X windows of Xwayland: the X client keeps its title (its process is asked of the X
# server), the native windows are not known.
list() {  # list [VARIABLE=VALUE...]
  "${as_user[@]}" "$@" QUORVIA_USER_REGISTRY="$dir/home/registry.db" \
      ASAN_OPTIONS="${ASAN_OPTIONS:-}" "$tool" --list --format=tsv --columns=pid,name --no-headers \
      --pid="$foot1,$foot2,$xmessage${gui:+,$gui}" 2>>"$dir/tool.log" || true
}
lists() {  # lists LISTING LINE...
  local listing=$1 line; shift
  for line in "$@"; do printf '%s\n' "$listing" | grep -qxF "$line" || return 1; done
}
with_sway=""
for _ in $(seq 60); do
  with_sway=$(list "${session[@]}")
  lists "$with_sway" "$foot1${tab}tm-foot-first" "$foot2${tab}tm-foot-second" \
        "$xmessage${tab}tm-xmessage" "${expected_gui[@]}" && break
  sleep 0.25
done
x_only=$(list "${session[0]}" "${session[2]}")
if lists "$with_sway" "$foot1${tab}tm-foot-first" "$foot2${tab}tm-foot-second" \
         "$xmessage${tab}tm-xmessage" "${expected_gui[@]}" &&
   lists "$x_only" "$xmessage${tab}tm-xmessage" &&
   ! printf '%s\n' "$x_only" | grep -q "tm-foot"; then
  echo "with sway's socket, each window's process is named after its window:"
  printf '%s\n' "$with_sway"
  echo "without it, only the X window's:"
  printf '%s\n' "$x_only"
  exit 0
fi
echo "expected: $foot1 tm-foot-first, $foot2 tm-foot-second, $xmessage tm-xmessage${gui:+, $gui Task Manager}; listed:" >&2
printf '%s\n' "$with_sway" >&2
echo "and without sway's socket, only $xmessage tm-xmessage; listed:" >&2
printf '%s\n' "$x_only" >&2
for log in sway foot1 foot2 xmessage tool window; do echo "--- $log" >&2; tail -5 "$dir/$log.log" >&2 2>/dev/null || true; done
exit 1
