#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds every fuzz target of fuzz/CMakeLists.txt and runs each for a fixed time.
#
#   fuzz/run.sh [build folder, default build-fuzz] [seconds per target, default 60]
#
# Each target runs on a copy of its seed corpus in a temporary folder, so nothing is written
# into the repository; new inputs and crash artifacts land there. The script fails when a
# target crashes, hangs or breaks a check; the temporary folder is then kept and named.
# CXX_FUZZ names another clang++ to build with.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-build-fuzz}"
seconds="${2:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "run.sh: seconds must be a positive whole number, not '$seconds'" >&2
  exit 2
fi

generator=()
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
cmake -S "$here" -B "$build" "${generator[@]}" \
  -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" >/dev/null
cmake --build "$build" --parallel

work="$(mktemp -d "${TMPDIR:-/tmp}/tm-fuzz.XXXXXX")"
keep=0
trap '((keep)) || rm -rf "$work"' EXIT

failed=()
while IFS=$'\t' read -r name corpus; do
  [[ -n "$name" ]] || continue
  run="$work/$name"
  # Targets that lay inputs out as files do so under TMPDIR: a crash leaves that tree behind,
  # and here it stays with the crash input.
  mkdir -p "$run/corpus" "$run/artifacts" "$run/tmp"
  if [[ -d "$corpus" ]]; then
    cp -R "$corpus/." "$run/corpus/"
  fi
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$run/artifacts/")
  if [[ -f "$here/$name.dict" ]]; then
    options+=(-dict="$here/$name.dict")
  fi
  echo "== $name: ${seconds} s from $(find "$run/corpus" -type f | wc -l) seeds"
  if TMPDIR="$run/tmp" "$build/$name" "${options[@]}" "$run/corpus" >"$run/log" 2>&1; then
    grep -E '^(Done|stat::)' "$run/log" || true
    echo "   corpus grew to $(find "$run/corpus" -type f | wc -l) inputs"
  else
    tail -n 60 "$run/log"
    failed+=("$name")
  fi
done <"$build/fuzzers.txt"

if ((${#failed[@]})); then
  keep=1
  echo "FAILED: ${failed[*]}; logs, corpora and crash inputs are in $work" >&2
  exit 1
fi
echo "all fuzz targets ran ${seconds} s without a failure"
