#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One refresh pass over the real /proc against the least a pass must read (proc_baseline) and
# procps top, side by side, at 1,000, 5,000 and 20,000 idle children that the benchmark starts
# and ends itself; then the time to a complete first population at this machine's own count.
#
#   bench/run_proc_comparison.sh [build folder] [counts...]
#
# The build folder needs -DTM_BUILD_BENCHMARKS=ON and the targets proc_pass_bench,
# proc_baseline and proc_idle_children. top comes from procps (apt-get install procps).
set -euo pipefail

build="${1:-build-bench}"
shift || true
counts=("$@")
if [ "${#counts[@]}" -eq 0 ]; then counts=(1000 5000 20000); fi
bench="$build/bench/proc_pass_bench"
[ -x "$bench" ] || { echo "no $bench: build proc_pass_bench first" >&2; exit 1; }
command -v top > /dev/null || { echo "no top: apt-get install procps" >&2; exit 1; }

# What limits the number of children: processes per user (root is exempt), ids, threads.
running=$(find /proc -maxdepth 1 -name '[0-9]*' | wc -l)
pid_max=$(cat /proc/sys/kernel/pid_max)
threads_max=$(cat /proc/sys/kernel/threads-max)
echo "machine: $(nproc) processors, $running processes running, pid_max $pid_max," \
  "threads-max $threads_max, RLIMIT_NPROC $(ulimit -u), RLIMIT_NOFILE $(ulimit -Sn)/$(ulimit -Hn)," \
  "user $(id -un)"
for count in "${counts[@]}"; do
  room=$((pid_max < threads_max ? pid_max : threads_max))
  if [ $((count + running + 100)) -gt "$room" ]; then
    echo "warning: $count children do not fit below pid_max/threads-max ($room)" >&2
  fi
  if [ "$(id -u)" -ne 0 ] && [ "$(ulimit -u)" != unlimited ] && \
     [ $((count + running)) -gt "$(ulimit -u)" ]; then
    echo "warning: $count children exceed RLIMIT_NPROC $(ulimit -u)" >&2
  fi
done

for count in "${counts[@]}"; do
  passes=10
  [ "$count" -ge 20000 ] && passes=5
  echo "+ $bench --children $count --passes $passes --top-frames 3"
  "$bench" --children "$count" --passes "$passes" --top-frames 3
done
echo "+ $bench --first-population"
"$bench" --first-population
