#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The headless exporter beside Debian's prometheus-process-exporter and prometheus-node-exporter
# on this machine: all three run at once on loopback ports, each scraped every INTERVAL seconds
# for SECONDS seconds. Prints per exporter its processor time per second, resident memory at
# the end, the median and worst scrape time, and the samples per scrape.
#
#   bench/run_exporters_side_by_side.sh EXPORTER PROCESS_EXPORTER NODE_EXPORTER [SECONDS] [INTERVAL]
#
# EXPORTER is a Release build's tasksmanager-exporter; the two others are Debian's programs
# (installed, or unpacked with `apt-get download` and `dpkg-deb -x`). The process exporter groups
# processes by executable path, as the task manager's exporter does.
set -euo pipefail

exporter=$1
process_exporter=$2
node_exporter=$3
seconds=${4:-60}
interval=${5:-5}
for f in "$exporter" "$process_exporter" "$node_exporter"; do
  [ -x "$f" ] || { echo "no $f" >&2; exit 1; }
done
command -v curl > /dev/null || { echo "no curl: apt-get install curl" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tm-exporters-bench.XXXXXX")
pids=()
cleanup() {
  # Only what this script started, by id.
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{sub(/.*\) /, ""); print $12 + $13}' "/proc/$1/stat"; }  # utime + stime
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

cat > "$work/process-exporter.yml" <<'YAML'
process_names:
  - name: "{{.ExeFull}}"
    cmdline:
      - '.+'
YAML

names=(tasksmanager-exporter process-exporter node-exporter)
ports=("$(free_port)" "$(free_port)" "$(free_port)")
QUORVIA_USER_REGISTRY="$work/user.db" QUORVIA_MACHINE_REGISTRY="$work/machine.db" \
  "$exporter" --metrics "127.0.0.1:${ports[0]}" 2> "$work/0.log" &
pids+=($!)
"$process_exporter" -web.listen-address "127.0.0.1:${ports[1]}" \
  -config.path "$work/process-exporter.yml" 2> "$work/1.log" &
pids+=($!)
"$node_exporter" --web.listen-address "127.0.0.1:${ports[2]}" 2> "$work/2.log" &
pids+=($!)
sleep 5
for i in 0 1 2; do
  curl -sf "http://127.0.0.1:${ports[$i]}/metrics" > /dev/null ||
    { echo "${names[$i]} does not answer" >&2; cat "$work/$i.log" >&2; exit 1; }
done

declare -a start_ticks
for i in 0 1 2; do start_ticks[$i]=$(cpu_ticks "${pids[$i]}"); done
begin=$(date +%s.%N)
rounds=$((seconds / interval))
for ((r = 0; r < rounds; r++)); do
  for i in 0 1 2; do
    curl -s -o "$work/page.$i" -w '%{time_total}\n' "http://127.0.0.1:${ports[$i]}/metrics" >> "$work/times.$i"
    grep -vc '^#' "$work/page.$i" >> "$work/samples.$i" || true
  done
  sleep "$interval"
done
end=$(date +%s.%N)

printf '%-22s %14s %9s %12s %12s %9s\n' exporter "CPU ms/s" "RSS MB" "scrape med" "scrape max" samples
for i in 0 1 2; do
  used=$(( $(cpu_ticks "${pids[$i]}") - start_ticks[$i] ))
  cpu=$(awk -v t="$used" -v hz="$ticks" -v b="$begin" -v e="$end" 'BEGIN {printf "%.2f", t / hz * 1000 / (e - b)}')
  rss=$(awk -v k="$(rss_kb "${pids[$i]}")" 'BEGIN {printf "%.1f", k / 1024}')
  median=$(sort -n "$work/times.$i" | awk '{a[NR] = $1} END {printf "%.1f ms", a[int((NR + 1) / 2)] * 1000}')
  worst=$(sort -n "$work/times.$i" | tail -1 | awk '{printf "%.1f ms", $1 * 1000}')
  samples=$(sort -n "$work/samples.$i" | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
  printf '%-22s %14s %9s %12s %12s %9s\n' "${names[$i]}" "$cpu" "$rss" "$median" "$worst" "$samples"
done
echo "processes on the machine: $(find /proc -maxdepth 1 -name "[0-9]*" 2>/dev/null | wc -l); $rounds scrapes each, every $interval s"
