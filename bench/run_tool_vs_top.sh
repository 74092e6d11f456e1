#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole tool, its window shown on a private X server, beside procps `top -b -d 1`, btop (at a
# 1 s update, in a terminal of its own) and GNOME System Monitor (at a 1 s update, when it is
# installed) over the same idle processes; the same with a background churn of short-lived
# processes; then, from the tool's timing log, how soon a fresh start shows its list, what each
# refresh pass costs the window thread, and how soon a menu opens. Every process it needs it
# starts itself and ends by its id: the idle children (bench/proc_idle_children), one Xvfb per
# window, the tool, top, btop under script(1), GNOME System Monitor in a D-Bus session of its
# own. It writes only in a temporary folder, which it removes.
#
#   bench/run_tool_vs_top.sh [build folder] [levels...] [--first-list levels...]
#                            [--churn RATE] [--runs R] [--seconds S] [--no-cost]
#                            [--no-churn] [--no-first-list]
#
#   build folder   a Release build with -DTM_BUILD_BENCHMARKS=ON (default build-bench; targets
#                  tasksmanager, proc_idle_children, column_settings, menu_latency)
#   levels         processes on the machine for the cost measurement (default 1000 5000 20000):
#                  idle children are started to make up the difference to what already runs.
#                  Per level, the tool with the default columns and with every column shown,
#                  top, btop and GNOME System Monitor all run over the same S seconds (default
#                  20), R times (default 3), and the medians are printed
#   --churn RATE   the churn run: at the first level, RATE processes started a second (default
#                  50), each living a second, while the same programs are measured
#   --first-list   processes on the machine for the start-up measurement (default 10000
#                  30000): per level, a fresh start of the tool (default columns), the time to
#                  its first rows, its full list and its first pass (names, memory, CPU Time,
#                  status bar and the first shares on screen), then S seconds of refresh passes
#                  with twenty menu openings among them
#
# Prints per level the microseconds of processor time per process per second of each program
# (user and system time of the whole process, all threads), the ratios to top and the tool's
# resident memory (VmRSS); then the start-up figures; then one PASS or FAIL line per goal.
set -euo pipefail

usage() { sed -n '12,33p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

build="build-bench"
if [ $# -gt 0 ] && [[ $1 != -* ]] && ! [[ $1 =~ ^[0-9]+$ ]]; then build=$1; shift; fi
counts=()
first_counts=()
seconds=20
runs=3
churn_rate=50
cost=1
churn=1
first_list=1
into=counts
while [ $# -gt 0 ]; do
  case $1 in
    --first-list) into=first_counts ;;
    --seconds) [ $# -ge 2 ] || usage; seconds=$2; shift ;;
    --runs) [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || usage; runs=$2; shift ;;
    --churn) [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || usage; churn_rate=$2; shift ;;
    --no-cost) cost=0 ;;
    --no-churn) churn=0 ;;
    --no-first-list) first_list=0 ;;
    -h | --help) usage ;;
    *)
      [[ $1 =~ ^[0-9]+$ ]] || usage
      if [ "$into" = counts ]; then counts+=("$1"); else first_counts+=("$1"); fi
      ;;
  esac
  shift
done
[ "${#counts[@]}" -gt 0 ] || counts=(1000 5000 20000)
[ "${#first_counts[@]}" -gt 0 ] || first_counts=(10000 30000)
[[ $seconds =~ ^[0-9]+$ ]] && [ "$seconds" -ge 5 ] || { echo "--seconds: 5 or more" >&2; exit 2; }

tool="$build/bin/tasksmanager"
children="$build/bench/proc_idle_children"
seed="$build/bench/column_settings"
menu="$build/bench/menu_latency"
for f in "$tool" "$children" "$seed" "$menu"; do
  [ -x "$f" ] || { echo "no $f: build it first (-DTM_BUILD_BENCHMARKS=ON, Release)" >&2; exit 1; }
done
for c in top Xvfb awk; do
  command -v "$c" > /dev/null || { echo "no $c: apt-get install procps xvfb gawk" >&2; exit 1; }
done
btop_cmd=""
if command -v btop > /dev/null && command -v script > /dev/null; then
  btop_cmd=$(command -v btop)
else
  echo "note: btop (apt-get install btop) or script (bsdutils) is missing: measured without btop" >&2
fi
gsm=""
if command -v gnome-system-monitor > /dev/null; then
  if command -v dbus-run-session > /dev/null; then
    gsm=$(command -v gnome-system-monitor)
  else
    echo "note: gnome-system-monitor is installed but dbus-run-session is not: measured without it" >&2
  fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tm-tool-bench.XXXXXX")
pids=()     # everything this script started, by id
declare -A started_at=()  # their start times: an id whose process has gone may be reused
feed=""     # the write end of the idle children's standard input
btop_in=""  # btop's terminal's input, held open
children_pid=""
cleanup() {
  end_all
  if [ -n "$feed" ]; then exec {feed}>&-; fi
  if [ -n "$btop_in" ]; then exec {btop_in}>&-; fi
  if [ -n "$children_pid" ]; then
    for _ in $(seq 100); do alive "$children_pid" || break; sleep 0.1; done
  fi
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
begun=$(date +%s)

ticks_per_second=$(getconf CLK_TCK)
now() { date +%s.%N; }
start_time() { sed 's/^.*) //' "/proc/$1/stat" 2> /dev/null | awk '{print $20}'; }
track() {  # track PID: one of ours, to be ended by end_all
  pids+=("$1")
  started_at[$1]=$(start_time "$1")
}
# Whether PID is still the process this script started (and not one that took its id since).
alive() { [ -n "${started_at[$1]:-}" ] && [ "$(start_time "$1")" = "${started_at[$1]}" ]; }
forget() {  # forget PID...: ended, no longer ours to end
  local p keep=() q
  for q in "${pids[@]}"; do
    keep+=("$q")
    for p in "$@"; do [ "$q" != "$p" ] || unset 'keep[-1]'; done
  done
  pids=("${keep[@]}")
}
end_process() {  # end_process PID: one of ours; waits until it is gone
  if alive "$1"; then kill "$1" 2> /dev/null || true; fi
  for _ in $(seq 100); do alive "$1" || break; sleep 0.05; done
  if alive "$1"; then kill -KILL "$1" 2> /dev/null || true; fi
  wait "$1" 2> /dev/null || true
  forget "$1"
}
end_all() {  # the latest started first: a window before its X server, a program before its session
  local all=("${pids[@]}") i
  for ((i = ${#all[@]} - 1; i >= 0; --i)); do end_process "${all[i]}"; done
}
# utime + stime + cutime + cstime of a process, in clock ticks (read after the name, which may
# hold blanks).
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13 + $14 + $15}'; }
thread_ticks() { sed 's/^.*) //' "/proc/$1/task/$1/stat" | awk '{print $12 + $13}'; }  # its main thread
rss_mb() { awk '/^VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$1/status"; }
process_count() { local e=(/proc/[0-9]*); echo "${#e[@]}"; }
# Sleeps the measurement's seconds, counting the processes once a second into `counted`.
count_processes_each_second() {
  local end=$((SECONDS + seconds))
  counted=()
  while [ "$SECONDS" -lt "$end" ]; do
    counted+=("$(process_count)")
    sleep 1
  done
}

# Ids the machine can still give: every thread takes one, up to pid_max.
free_ids() { awk -v max="$(cat /proc/sys/kernel/pid_max)" '{split($4, t, "/"); print max - t[2]}' /proc/loadavg; }
# start_level LEVEL [CHURN]: idle children enough to make LEVEL processes on the machine (none
# when it already runs as many), and CHURN short-lived processes a second besides.
start_level() {
  local missing=$(($1 - $(process_count)))
  start_children $((missing > 0 ? missing : 0)) "${2:-0}"
}
start_children() {  # start_children N [CHURN]: sets started (how many the system let it start)
  # A shared machine's other work needs ids too: the children leave it 2,000 at least, waiting
  # up to two minutes for room before they start fewer.
  local wanted=$1 room churn_args=()
  [ "${2:-0}" = 0 ] || churn_args=(--churn "$2")
  for _ in $(seq 24); do
    room=$(($(free_ids) - 2000))
    [ "$room" -lt "$wanted" ] || break
    sleep 5
  done
  if [ "$room" -lt "$wanted" ]; then
    echo "note: ids for only $room more processes on the machine: starting $room idle children," \
      "not $wanted" >&2
    wanted=$((room > 0 ? room : 0))
  fi
  : > "$work/children.out"
  exec {feed}> >(exec "$children" "$wanted" "${churn_args[@]}" > "$work/children.out" \
    2> "$work/children.err")
  children_pid=$!
  started_at[$children_pid]=$(start_time "$children_pid")
  until grep -q '^ready' "$work/children.out" 2> /dev/null; do
    alive "$children_pid" || { echo "the idle children ended early" >&2; exit 1; }
    sleep 0.2
  done
  started=$(awk '/^ready/ {print $2}' "$work/children.out")
  if [ "$started" != "$wanted" ]; then
    echo "note: only $started of $wanted idle children started ($(cat "$work/children.err"))" >&2
  fi
}
stop_children() {
  exec {feed}>&-
  feed=""
  # It kills and reaps its own children when its input ends.
  for _ in $(seq 600); do alive "$children_pid" || break; sleep 0.1; done
  children_pid=""
}

start_xvfb() {  # start_xvfb NAME: sets xvfb_pid and display (a free number, as the tests pick one)
  local n
  for _ in 1 2 3 4 5 6 7 8; do
    n=$((1000 + RANDOM % 1000))
    [ ! -e "/tmp/.X$n-lock" ] || continue
    : > "$work/$1.display"
    Xvfb ":$n" -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 \
      3> "$work/$1.display" > /dev/null 2>&1 {feed}>&- &
    xvfb_pid=$!
    track "$xvfb_pid"
    for _ in $(seq 100); do
      if grep -qx "$n" "$work/$1.display"; then display=":$n"; return 0; fi
      alive "$xvfb_pid" || break
      sleep 0.1
    done
    end_process "$xvfb_pid"
  done
  echo "no free X display" >&2
  exit 1
}

# start_tool NAME default|every: the tool on an X server of its own, with a fresh settings store
# holding that column layout and a timing log; sets tool_pid, tool_log, tool_started.
start_tool() {
  local dir="$work/$1"
  rm -rf "$dir"
  mkdir -p "$dir/home"
  chmod 700 "$dir/home"
  QUORVIA_USER_REGISTRY="$dir/user.db" QUORVIA_MACHINE_REGISTRY="$dir/machine.db" "$seed" "$2"
  start_xvfb "$1"
  tool_log="$dir/timing.log"
  tool_started=$(now)
  DISPLAY=$display HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
    XDG_CACHE_HOME="$dir/home/.cache" XDG_DATA_HOME="$dir/home/.local/share" \
    XDG_RUNTIME_DIR="$dir/home" QUORVIA_USER_REGISTRY="$dir/user.db" \
    QUORVIA_MACHINE_REGISTRY="$dir/machine.db" TASKSMANAGER_TIMING_LOG="$tool_log" \
    "$tool" > "$dir/tool.out" 2>&1 {feed}>&- &
  tool_pid=$!
  track "$tool_pid"
}
wait_first_population() {  # wait_first_population PID LOG
  for _ in $(seq 3000); do
    grep -q ' first-population-end ' "$2" 2> /dev/null && return 0
    alive "$1" || { echo "the tool ended early:" >&2; cat "$(dirname "$2")/tool.out" >&2; exit 1; }
    sleep 0.1
  done
  echo "no first population within 300 s" >&2
  exit 1
}

# start_gsm: GNOME System Monitor's process list on an X server of its own, in a D-Bus session of
# its own, its settings in a key file of its own that sets a 1 s update (its default is 3 s);
# sets gsm_pid (the program) and gsm_session (dbus-run-session).
start_gsm() {
  local dir="$work/gsm"
  mkdir -p "$dir/home/.config/glib-2.0/settings"
  chmod 700 "$dir/home"
  printf '[org/gnome/gnome-system-monitor]\nupdate-interval=1000\n' \
    > "$dir/home/.config/glib-2.0/settings/keyfile"
  start_xvfb gsm
  DISPLAY=$display HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
    XDG_CACHE_HOME="$dir/home/.cache" XDG_DATA_HOME="$dir/home/.local/share" \
    XDG_RUNTIME_DIR="$dir/home" GSETTINGS_BACKEND=keyfile NO_AT_BRIDGE=1 \
    dbus-run-session -- "$gsm" -p > "$dir/gsm.out" 2>&1 {feed}>&- &
  gsm_session=$!
  track "$gsm_session"
  gsm_pid=""
  local child
  for _ in $(seq 100); do
    for child in $(cat /proc/"$gsm_session"/task/*/children 2> /dev/null); do
      if [ "$(cat "/proc/$child/comm" 2> /dev/null)" = "gnome-system-mo" ]; then gsm_pid=$child; fi
    done
    [ -z "$gsm_pid" ] || break
    sleep 0.1
  done
  [ -n "$gsm_pid" ] || { echo "GNOME System Monitor did not start:" >&2; cat "$dir/gsm.out" >&2; exit 1; }
  track "$gsm_pid"
}

# start_btop: btop at a 1 s update (its default is 2 s) in a terminal of its own (script(1) on
# a pseudo-terminal of 160x50), its settings in a folder of its own, its input a pipe that this
# script holds; sets btop_pid (the program) and btop_term (script).
start_btop() {
  local dir="$work/btop"
  mkdir -p "$dir/config/btop"
  printf 'update_ms = 1000\nshown_boxes = "cpu mem net proc"\n' > "$dir/config/btop/btop.conf"
  rm -f "$dir/input"
  mkfifo "$dir/input"
  [ -z "$btop_in" ] || exec {btop_in}>&-
  exec {btop_in}<> "$dir/input"  # held open, so that the terminal's input never ends
  XDG_CONFIG_HOME="$dir/config" HOME="$dir" LANG=C.UTF-8 TERM=xterm-256color \
    script -qfec "stty rows 50 cols 160; exec $btop_cmd --utf-force" /dev/null \
    < "$dir/input" > /dev/null 2>&1 {feed}>&- {btop_in}>&- &
  btop_term=$!
  track "$btop_term"
  btop_pid=""
  local child
  for _ in $(seq 100); do
    for child in $(cat /proc/"$btop_term"/task/*/children 2> /dev/null); do
      if [ "$(cat "/proc/$child/comm" 2> /dev/null)" = "btop" ]; then btop_pid=$child; fi
    done
    [ -z "$btop_pid" ] || break
    sleep 0.1
  done
  [ -n "$btop_pid" ] || { echo "btop did not start" >&2; exit 1; }
  track "$btop_pid"
}

# µs of processor time per process per second from a tick difference.
per_process() { awk -v t="$1" -v n="$2" -v s="$3" -v hz="$ticks_per_second" 'BEGIN {printf "%.1f", t / hz / n / s * 1e6}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a != "-" && b > 0) printf "%.2f", a / b; else print "-"}'; }
percent() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.0f%%", 100 * a / b; else print "-"}'; }
goals=()
# goal TEXT VALUE LIMIT: PASS when VALUE <= LIMIT; no verdict when other work on the machine ran
# so many processes that the count is not the one the goal is about (`crowded`).
goal() {
  local verdict
  verdict=$(awk -v v="$2" -v l="$3" 'BEGIN {print (v != "-" && v + 0 <= l + 0) ? "PASS" : "FAIL"}')
  [ "$crowded" = 0 ] || verdict="N/A "
  goals+=("$verdict  $1: $2 (at most $3)")
}
crowded=0
judge_count() {  # judge_count LEVEL PROCESSES: sets crowded
  crowded=$(awk -v l="$1" -v n="$2" 'BEGIN {print (n > l * 1.5 + 1000) ? 1 : 0}')
  [ "$crowded" = 0 ] || echo "note: $2 processes for a level of $1: no verdicts at this level" >&2
}

echo "whole tool beside top and btop; $(nproc) processors; open files $(ulimit -Sn) (hard $(ulimit -Hn));" \
  "pid_max $(cat /proc/sys/kernel/pid_max); ${seconds} s per measurement"
[ -n "$gsm" ] || echo "GNOME System Monitor is not installed: measured without it"

median() { printf '%s\n' "$@" | awk '$1 != "-"' | sort -g | awk '{v[NR] = $1}
  END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# measure_level LEVEL CHURN LABEL: R runs of S seconds over LEVEL processes (and CHURN started a
# second); prints the medians and sets tool_med, every_med, top_med, btop_med, gsm_med, n_med,
# rss_default_med, rss_every_med.
measure_level() {
  local level=$1 churn_per_second=$2 label=$3 run
  local tool_all=() every_all=() top_all=() btop_all=() gsm_all=() n_all=() rssd_all=() rsse_all=()
  local share_all=()
  for ((run = 1; run <= runs; ++run)); do
    start_level "$level" "$churn_per_second"
    start_tool default default
    default_pid=$tool_pid default_log=$tool_log
    start_tool every every
    every_pid=$tool_pid every_log=$tool_log
    top -b -d 1 > /dev/null {feed}>&- &
    top_pid=$!
    track "$top_pid"
    [ -z "$btop_cmd" ] || start_btop
    [ -z "$gsm" ] || start_gsm
    wait_first_population "$default_pid" "$default_log"
    wait_first_population "$every_pid" "$every_log"
    # A few passes first, time for the others to fill their lists, and for the tool's integrity
    # check to compare the running programs with their packages (a bounded number of bytes a
    # pass, once per file: not the steady state this measures).
    sleep 12
    # Other work on a shared machine that starts and ends many processes meanwhile makes the
    # tool read every new one: such a measurement is taken again, up to three times in all
    # (not in the churn run, whose processes come and go by design).
    for attempt in 1 2 3; do
      d0=$(cpu_ticks "$default_pid") e0=$(cpu_ticks "$every_pid") t0=$(cpu_ticks "$top_pid")
      dw0=$(thread_ticks "$default_pid")
      b0=0 g0=0
      [ -z "$btop_cmd" ] || b0=$(cpu_ticks "$btop_pid")
      [ -z "$gsm" ] || g0=$(cpu_ticks "$gsm_pid")
      count_processes_each_second
      d1=$(cpu_ticks "$default_pid") e1=$(cpu_ticks "$every_pid") t1=$(cpu_ticks "$top_pid")
      dw1=$(thread_ticks "$default_pid")
      b1=0 g1=0
      [ -z "$btop_cmd" ] || b1=$(cpu_ticks "$btop_pid")
      [ -z "$gsm" ] || g1=$(cpu_ticks "$gsm_pid")
      read -r n low high <<< "$(printf '%s\n' "${counted[@]}" | awk '
        NR == 1 || $1 < low {low = $1} $1 > high {high = $1} {sum += $1}
        END {printf "%.0f %d %d\n", sum / NR, low, high}')"
      [ "$churn_per_second" = 0 ] || break
      [ $((high - low)) -gt $((n / 20)) ] || break
      echo "note: from $low to $high processes during measurement $attempt" \
        "(other work on the machine)" >&2
    done
    rssd_all+=("$(rss_mb "$default_pid")") rsse_all+=("$(rss_mb "$every_pid")")
    tool_all+=("$(per_process $((d1 - d0)) "$n" "$seconds")")
    every_all+=("$(per_process $((e1 - e0)) "$n" "$seconds")")
    top_all+=("$(per_process $((t1 - t0)) "$n" "$seconds")")
    btop_all+=("$([ -z "$btop_cmd" ] && echo - || per_process $((b1 - b0)) "$n" "$seconds")")
    gsm_all+=("$([ -z "$gsm" ] && echo - || per_process $((g1 - g0)) "$n" "$seconds")")
    share_all+=("$(awk -v a=$((dw1 - dw0)) -v b=$((d1 - d0)) 'BEGIN {if (b > 0) printf "%.0f", 100 * a / b; else print "-"}')")
    n_all+=("$n")
    echo "  run $run at $label: n=$n tool=${tool_all[-1]} every=${every_all[-1]} top=${top_all[-1]}" \
      "btop=${btop_all[-1]} gsm=${gsm_all[-1]} rss=${rssd_all[-1]}/${rsse_all[-1]} MB" >&2
    end_all
    stop_children
  done
  tool_med=$(median "${tool_all[@]}") every_med=$(median "${every_all[@]}")
  top_med=$(median "${top_all[@]}") btop_med=$(median "${btop_all[@]}")
  gsm_med=$(median "${gsm_all[@]}") n_med=$(median "${n_all[@]}")
  rss_default_med=$(median "${rssd_all[@]}") rss_every_med=$(median "${rsse_all[@]}")
  printf '%-16s %-8s %-8s %-7s %-7s %-7s %-10s %-10s %-9s %-8s %-14s %s / %s\n' "$label" \
    "$tool_med" "$every_med" "$top_med" "$btop_med" "$gsm_med" "$(ratio "$tool_med" "$top_med")" \
    "$(ratio "$every_med" "$top_med")" "$(ratio "$btop_med" "$top_med")" \
    "$(ratio "$gsm_med" "$top_med")" "$(median "${share_all[@]}")%" "$rss_default_med" \
    "$rss_every_med"
}

cost_header() {
  printf '%-16s %-8s %-8s %-7s %-7s %-7s %-10s %-10s %-9s %-8s %-14s %s\n' processes tool every \
    top btop gsm tool/top every/top btop/top gsm/top "window thread" "RSS MB (tool / every)"
}

if [ "$cost" = 1 ]; then
  echo
  echo "processor time, µs per process per second (medians of $runs runs), of the tool with the"
  echo "default columns, with every column shown, top, btop and GNOME System Monitor; the tool's"
  echo "window thread's share of its time and its resident memory (default columns / every column):"
  cost_header
  for level in "${counts[@]}"; do
    measure_level "$level" 0 "$level"
    at="at $level processes ($n_med measured)"
    judge_count "$level" "$n_med"
    goal "tool / top $at, default columns" "$(ratio "$tool_med" "$top_med")" 0.35
    goal "tool / top $at, every column" "$(ratio "$every_med" "$top_med")" 0.35
    if [ "$level" = 1000 ] && [ -n "$btop_cmd" ]; then
      goal "tool / btop $at, default columns" "$(ratio "$tool_med" "$btop_med")" 1
    fi
    case $level in
      1000 | 20000)
        limit=60
        [ "$level" = 1000 ] || limit=90
        goal "resident memory $at, MB, default columns" "$rss_default_med" "$limit"
        goal "resident memory $at, MB, every column" "$rss_every_med" "$limit"
        ;;
    esac
  done
fi

if [ "$churn" = 1 ]; then
  level=${counts[0]}
  echo
  echo "the same at $level processes while $churn_rate processes a second start (each lives 1 s):"
  cost_header
  measure_level "$level" "$churn_rate" "$level+churn"
  crowded=0
  goal "tool / top at $level processes, churn of $churn_rate a second, default columns" \
    "$(ratio "$tool_med" "$top_med")" 0.5
fi

# Figures of one run of the tool from its timing log, times from `started`.
log_figures() {  # log_figures LOG STARTED
  awk -v started="$2" '
    $2 == "rows-shown" { split($3, r, "="); if (first == "") first = $1; shown[++k] = $1; rows[k] = r[2] }
    $2 == "first-population-end" { split($3, r, "="); done_at = $1; done_rows = r[2]; passes = 0; next }
    $2 == "pass" && done_at != "" {
      ++seen
      if (seen == 1) first_pass = $1
      if (seen <= 2) next  # the first passes after a start do more than the steady ones
      split($4, w, "="); split($5, c, "="); ms[++passes] = w[2]; cpu += c[2]
    }
    END {
      full = ""
      for (i = 1; i <= k; ++i) if (full == "" && rows[i] >= 0.99 * done_rows) full = shown[i]
      if (full == "") full = done_at
      n = passes; sum = 0
      for (i = 1; i <= n; ++i) sum += ms[i]
      # nearest-rank 95th percentile
      for (i = 2; i <= n; ++i) { v = ms[i]; for (j = i - 1; j >= 1 && ms[j] > v; --j) ms[j + 1] = ms[j]; ms[j + 1] = v }
      p = int(0.95 * n + 0.999999); if (p < 1) p = 1
      printf "%.3f %.3f %.3f %d %d %.2f %.2f %.2f %.3f\n", (first == "" ? -1 : first - started),
        full - started, done_at - started, done_rows, n, (n ? sum / n : -1), (n ? ms[p] : -1),
        (n ? cpu / n : -1), (first_pass == "" ? -1 : first_pass - started)
    }' "$1"
}

if [ "$first_list" = 1 ]; then
  echo
  echo "fresh start with the default columns (s from starting the program), then the window" \
    "thread per refresh pass (ms; hand-overs and pass end, and all its processor time), then a" \
    "menu (ms from F10 until its popup is mapped):"
  printf '%-9s %-11s %-10s %-16s %-11s %-7s %-12s %-11s %-13s %-11s %s\n' processes \
    "first rows" "full list" "first pop. done" "first pass" passes "window mean" "window p95" \
    "thread CPU" "menu median" "menu max"
  for count in "${first_counts[@]}"; do
    start_level "$count"
    n=$(process_count)
    start_tool first default
    wait_first_population "$tool_pid" "$tool_log"
    # The menu openings while the passes run, spread over them.
    DISPLAY=$display "$menu" "$tool_pid" 20 > "$work/menu.out" 2>&1 {feed}>&- &
    menu_pid=$!
    track "$menu_pid"
    sleep "$seconds"
    wait "$menu_pid" || { echo "menu_latency failed:" >&2; cat "$work/menu.out" >&2; }
    forget "$menu_pid"
    menu_line=$(awk '/^menu samples/' "$work/menu.out")
    menu_median=$(sed 's/.*median_ms=\([0-9.]*\).*/\1/' <<< "$menu_line")
    menu_max=$(sed 's/.*max_ms=\([0-9.]*\).*/\1/' <<< "$menu_line")
    read -r first_rows full_list done_at _ passes mean p95 cpu first_pass \
      <<< "$(log_figures "$tool_log" "$tool_started")"
    printf '%-9s %-11s %-10s %-16s %-11s %-7s %-12s %-11s %-13s %-11s %s\n' "$n" "$first_rows" \
      "$full_list" "$done_at" "$first_pass" "$passes" "$mean" "$p95" "$cpu" "${menu_median:--}" \
      "${menu_max:--}"
    at="at $count processes ($n measured)"
    judge_count "$count" "$n"
    case $count in
      10000)
        goal "first rows $at, s" "$first_rows" 1
        goal "full list $at, s" "$full_list" 1
        goal "first pass (a usable list) $at, s" "$first_pass" 1
        goal "window thread per pass $at, mean ms" "$mean" 10
        ;;
      30000)
        goal "first rows $at, s" "$first_rows" 2
        goal "full list $at, s" "$full_list" 2
        goal "first pass (a usable list) $at, s" "$first_pass" 2
        goal "menu opening $at, slowest of 20, ms" "${menu_max:--}" 50
        ;;
    esac
    end_all
    stop_children
  done
fi

if [ "${#goals[@]}" -gt 0 ]; then
  echo
  echo "goals:"
  printf '%s\n' "${goals[@]}"
fi
echo
echo "whole run: $(($(date +%s) - begun)) s"
