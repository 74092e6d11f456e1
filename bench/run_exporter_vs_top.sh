#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The headless exporter's processor cost beside procps top over the same idle processes: both
# run at once for the same interval at each count of idle children that this script starts and
# ends itself; a scraper fetches /metrics every 5 s as Prometheus would.
#
#   bench/run_exporter_vs_top.sh [build folder] [counts...]
#
# The build folder needs -DTM_BUILD_BENCHMARKS=ON (targets tasksmanager, proc_idle_children);
# use a Release build. Prints, per count, microseconds of processor time per process per second.
set -euo pipefail

build="${1:-build-bench}"
shift || true
counts=("$@")
if [ "${#counts[@]}" -eq 0 ]; then counts=(1000 20000); fi
tool="$build/bin/tasksmanager"
children="$build/bench/proc_idle_children"
for f in "$tool" "$children"; do [ -x "$f" ] || { echo "no $f: build it first" >&2; exit 1; }; done
command -v top > /dev/null || { echo "no top: apt-get install procps" >&2; exit 1; }
command -v curl > /dev/null || { echo "no curl: apt-get install curl" >&2; exit 1; }
ulimit -Sn "$(ulimit -Hn)" 2>/dev/null || true

work=$(mktemp -d "${TMPDIR:-/tmp}/tm-exporter-bench.XXXXXX")
pids=()
cleanup() {
  # Only what this script started, by id.
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }  # utime + stime, after the name
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
seconds=20

printf '%-9s %-11s %-13s %-11s %-7s %s\n' processes "exporter µs" "top µs" "ratio" "RSS MB" "(per process per second)"
for count in "${counts[@]}"; do
  exec {feed}> >("$children" "$count" > "$work/children.out")
  children_pid=$!
  pids+=("$children_pid")
  until grep -q ready "$work/children.out" 2>/dev/null; do sleep 0.2; done
  port=$(free_port)
  QUORVIA_USER_REGISTRY="$work/user.db" QUORVIA_MACHINE_REGISTRY="$work/machine.db" \
    "$tool" --metrics "127.0.0.1:$port" > "$work/exporter.log" 2>&1 &
  exporter=$!
  pids+=("$exporter")
  top -b -d 1 > /dev/null &
  top_pid=$!
  pids+=("$top_pid")
  until curl -sf "http://127.0.0.1:$port/metrics" > /dev/null; do sleep 0.5; done
  ( while kill -0 "$exporter" 2>/dev/null; do curl -sf "http://127.0.0.1:$port/metrics" > /dev/null || true; sleep 5; done ) &
  pids+=("$!")
  sleep 5
  entries=(/proc/[0-9]*)
  processes=${#entries[@]}
  e0=$(cpu_ticks "$exporter"); t0=$(cpu_ticks "$top_pid")
  sleep "$seconds"
  e1=$(cpu_ticks "$exporter"); t1=$(cpu_ticks "$top_pid")
  rss=$(awk '/VmRSS/ {print $2 / 1024}' "/proc/$exporter/status")
  awk -v e=$((e1 - e0)) -v t=$((t1 - t0)) -v n="$processes" -v s="$seconds" -v hz="$ticks" -v rss="$rss" \
    'BEGIN { eu = e / hz / n / s * 1e6; tu = t / hz / n / s * 1e6;
             printf "%-9d %-11.1f %-13.1f %-11.2f %-7.0f\n", n, eu, tu, (tu > 0 ? eu / tu : 0), rss }'
  kill "$exporter" "$top_pid"
  wait "$exporter" "$top_pid" 2>/dev/null || true
  exec {feed}>&-
  wait "$children_pid" 2>/dev/null || true
  pids=()
done
