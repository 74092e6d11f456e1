#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The search over every process's open files, mapped files and modules (tasksmanager
# --find-open) at this machine's own count of processes and with N idle children that the
# benchmark starts and ends itself (proc_idle_children): the wall time of a search that finds
# nothing, of one that finds a module in every child, and the cost of the private memory of one
# process (smaps_rollup, the Private Memory column's read).
#
#   bench/run_find_open.sh [build folder] [children]
#
# The build folder needs -DTM_BUILD_BENCHMARKS=ON and the targets tasksmanager and
# proc_idle_children (a Release build: the figures of a sanitizer build say little).
set -euo pipefail

build="${1:-build-rel}"
count="${2:-10000}"
tool="$build/bin/tasksmanager"
children="$build/bench/proc_idle_children"
[ -x "$tool" ] && [ -x "$children" ] || { echo "build tasksmanager and proc_idle_children in $build" >&2; exit 1; }

# The best of three runs of a command, in milliseconds, its output thrown away.
best_of_three() {
  local best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s%N)
    local ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

processes=$(ls /proc | grep -c '^[0-9]')
echo "machine: $(nproc) processors, $processes processes, user $(id -un)"
echo "search finding nothing, $processes processes: $(best_of_three "$tool" --find-open /no/such/file/anywhere) ms"

# The children run until their parent's standard input ends; the parent then ends exactly them.
# Only this script holds the pipe's writing end, so that its exit ends them.
fifo=$(mktemp -u)
mkfifo "$fifo"
"$children" "$count" < "$fifo" > "$build/bench/find_open_children.out" &
parent=$!
exec 3> "$fifo"
rm -f "$fifo"
trap 'exec 3>&-; wait "$parent" 2>/dev/null || true' EXIT
until grep -q '^ready' "$build/bench/find_open_children.out" 2>/dev/null; do sleep 0.2; done
started=$(sed -n 's/^ready //p' "$build/bench/find_open_children.out")
processes=$(ls /proc | grep -c '^[0-9]')
echo "children started: $started ($processes processes in all)"
echo "search finding nothing, $processes processes: $(best_of_three "$tool" --find-open /no/such/file/anywhere) ms"
program=$(realpath "$children")
matches=$("$tool" --find-open "$program" 2>/dev/null | cut -f3 | sort | uniq -c |
  awk '{printf "%s%d %s %s", sep, $1, $2, $3; sep = ", "}' || true)
echo "search finding the children's program ($matches): $(best_of_three "$tool" --find-open "$program") ms"

# The read of smaps_rollup that the Private Memory column makes, for a child and for the
# largest process of the machine that has run for a minute.
child=$(pgrep -o -P "$parent")
largest=$(ps -eo pid=,etimes=,rss= --sort=-rss | awk '$2 > 60 {print $1; exit}')
for pid in "$child" "$largest"; do
  python3 - "$pid" <<'PY' || true
import sys, time
path = f"/proc/{sys.argv[1]}/smaps_rollup"
rss = next(line.split()[1] for line in open(path) if line.startswith("Rss:"))
runs = 500
start = time.perf_counter()
for _ in range(runs):
    with open(path, "rb") as f:
        f.read()
print(f"smaps_rollup of {sys.argv[1]} ({rss} kB resident): "
      f"{(time.perf_counter() - start) / runs * 1e6:.0f} us a read")
PY
done
