#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The exporter's own package, as an administrator meets it: its files, no Qt or X library in its
# executable or its dependencies, and a real install, run and purge in a throw-away Debian root
# that mmdebstrap makes (never the machine's own root).
#   exporter_package_test.sh DEB SOURCE_DIR
# Every check runs even when one before it failed; the exit status is 1 when any failed.
set -uo pipefail
deb=$1 source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tm-exporter-package-test.XXXXXX")
runner=""
cleanup() {
  # Only the runner this script started, while it is still that process.
  if [ -n "$runner" ] && [ "$(ps -o lstart= -p "$runner" 2>/dev/null)" = "$runner_started" ]; then
    kill "$runner" 2>/dev/null
    wait "$runner" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
echo "package: $(basename "$deb")"

# The file list.
contents=$(dpkg-deb --contents "$deb" | awk '{ print $1, $2, $6, $7, $8 }' | sed 's/ *$//' | sort)
for expected in \
  "lrwxrwxrwx root/root ./usr/bin/tasksmanager-exporter -> ../lib/tasksmanager-exporter/tasksmanager-exporter" \
  "-rwxr-xr-x root/root ./usr/lib/tasksmanager-exporter/tasksmanager-exporter" \
  "-rw-r--r-- root/root ./usr/lib/tasksmanager-exporter/data/process.dat" \
  "-rw-r--r-- root/root ./usr/lib/systemd/system/tasksmanager-exporter.service" \
  "-rw-r--r-- root/root ./etc/default/tasksmanager-exporter" \
  "-rw-r--r-- root/root ./usr/share/man/man1/tasksmanager-exporter.1.gz" \
  "-rw-r--r-- root/root ./usr/share/doc/tasksmanager-exporter/copyright" \
  "-rw-r--r-- root/root ./usr/share/doc/tasksmanager-exporter/changelog.Debian.gz" \
  "-rw-r--r-- root/root ./usr/share/doc/tasksmanager-exporter/examples/tasksmanager-dashboard.json" \
  "-rw-r--r-- root/root ./usr/share/doc/tasksmanager-exporter/examples/tasksmanager-alerts.yml"; do
  grep -qxF -- "$expected" <<<"$contents" || fail "the exporter's package lacks: $expected"
done
grep -Eq 'qt|Qt|X11|xcb|applications/|icons/' <<<"$contents" &&
  fail "the exporter's package holds desktop files: $(grep -E 'qt|Qt|X11|xcb|applications/|icons/' <<<"$contents")"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qx './conffiles' || fail "no conffiles: /etc/default would be overwritten on upgrade"

# No Qt, X or desktop library, neither linked nor depended on.
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
grep -Eiq 'qt|libx11|xcb|libgl' <<<"$depends" && fail "Depends names a desktop library: $depends"
grep -q 'init-system-helpers' <<<"$depends" || fail "Depends lacks init-system-helpers: $depends"
unpacked=$work/unpacked
dpkg-deb --extract "$deb" "$unpacked"
linked=$(ldd "$unpacked/usr/lib/tasksmanager-exporter/tasksmanager-exporter")
grep -Ei 'libQt|libX|libxcb|libGL' <<<"$linked" && fail "tasksmanager-exporter links a desktop library"
# The recursive dependencies, beside those of Debian's node exporter when apt knows it.
count_recursive() {
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances "$@" 2>/dev/null | grep -E '^[a-z0-9]' | sort -u | wc -l
}
# shellcheck disable=SC2046 # the package names of the Depends field are words
ours=$(count_recursive $(tr ',' '\n' <<<"$depends" | sed 's/([^)]*)//; s/|.*//' | tr -d ' '))
node=$(count_recursive prometheus-node-exporter)
echo "recursive dependencies: $ours (Debian's node exporter: $node)"
[ "$ours" -le 60 ] || fail "the exporter pulls $ours packages recursively, more than 60"

# A throw-away Debian root with the package installed, its dependencies resolved by apt.
if [ "$(id -u)" -ne 0 ] || ! command -v mmdebstrap >/dev/null; then
  echo "SKIP: the install in a throw-away root needs root and mmdebstrap"
  exit $((failures > 0))
fi
root=$work/root
if ! mmdebstrap --variant=apt --mode=root --quiet --include="$deb" bookworm "$root" >"$work/mmdebstrap.log" 2>&1; then
  tail -n 20 "$work/mmdebstrap.log" >&2
  fail "the package does not install in a throw-away root"
  exit 1
fi
[ -L "$root/etc/systemd/system/multi-user.target.wants/tasksmanager-exporter.service" ] ||
  fail "the unit is not enabled after the install"
package_files=$(chroot "$root" dpkg-query -L tasksmanager-exporter)

# Run it there, in a process-id namespace of its own (it sees only itself) on a free loopback
# port, and scrape it from outside.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
unshare --pid --fork --mount --mount-proc="$root/proc" \
  chroot "$root" /usr/bin/tasksmanager-exporter --metrics "127.0.0.1:$port" \
  >"$work/run.log" 2>&1 &
runner=$!
runner_started=$(ps -o lstart= -p "$runner")
for _ in $(seq 50); do
  curl -sf "http://127.0.0.1:$port/metrics" >"$work/metrics" 2>/dev/null && break
  sleep 0.2
done
grep -q '^tasksmanager_machine_processes ' "$work/metrics" 2>/dev/null ||
  { cat "$work/run.log" >&2; fail "the installed exporter served no metrics from the throw-away root"; }
kill "$runner" 2>/dev/null
wait "$runner" 2>/dev/null
runner=""

# Purge: every file of the package goes, the defaults file and the unit's enablement too.
chroot "$root" apt-get purge -y -q tasksmanager-exporter >"$work/purge.log" 2>&1 ||
  { cat "$work/purge.log" >&2; fail "apt-get purge fails"; }
while IFS= read -r path; do
  [ -f "$root$path" ] || [ -L "$root$path" ] && fail "purge left $path"
done <<<"$package_files"
[ -e "$root/etc/default/tasksmanager-exporter" ] && fail "purge left /etc/default/tasksmanager-exporter"
[ -e "$root/etc/systemd/system/multi-user.target.wants/tasksmanager-exporter.service" ] &&
  fail "purge left the unit enabled"
exit $((failures > 0))
