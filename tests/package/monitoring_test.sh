#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Prometheus alerting rules and the Grafana dashboard that come with the exporter: the rules
# pass promtool's check and their unit tests, the dashboard is well-formed, and every metric that
# either of them names is one the built exporter really serves (a renamed metric would leave an
# alert that never fires and an empty panel).
#   monitoring_test.sh EXPORTER SOURCE_DIR
# EXPORTER is the command line that serves the metrics, the address appended: "tasksmanager
# --metrics" or "tasksmanager-exporter --web.listen-address".
set -uo pipefail
exporter=$1 source=$2
rules=$source/packaging/prometheus/tasksmanager-alerts.yml
dashboard=$source/packaging/grafana/tasksmanager-dashboard.json
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
if ! command -v promtool >/dev/null; then
  echo "SKIP: promtool is not installed (package prometheus)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tm-monitoring-test.XXXXXX")
pid=""
cleanup() {
  # Only the exporter this script started, while it is still that process.
  if [ -n "$pid" ] && [ "$(ps -o lstart= -p "$pid" 2>/dev/null)" = "$started" ]; then kill "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT

promtool check rules "$rules" || fail "promtool check rules rejects $rules"
(cd "$(dirname "$rules")" && promtool test rules tasksmanager-alerts.test.yml) ||
  fail "the alerting rules' unit tests fail"
python3 -m json.tool "$dashboard" >/dev/null || fail "the dashboard is not valid JSON"

# Every metric name in the rules' expressions and the dashboard's queries.
names=$(python3 - "$rules" "$dashboard" <<'PY'
import json, re, sys
text = open(sys.argv[1]).read()
exprs = re.findall(r"^\s*expr:\s*(.*)$", text, re.M)
def walk(node):
    if isinstance(node, dict):
        for key, value in node.items():
            if key in ("expr", "definition", "query") and isinstance(value, str):
                exprs.append(value)
            walk(value)
    elif isinstance(node, list):
        for value in node:
            walk(value)
walk(json.load(open(sys.argv[2])))
print("\n".join(sorted({n for e in exprs for n in re.findall(r"\btasksmanager_[a-z_]+", e)})))
PY
)
[ -n "$names" ] || fail "no metric names found in the rules and the dashboard"

# A port of loopback that nothing listens on, then the exporter on it.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
# Settings of its own (an empty block list: with --enforce-blocked nothing is ended, and the
# blocked-name counter's family is served).
export QUORVIA_USER_REGISTRY=$work/registry.db XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
# shellcheck disable=SC2086 # the exporter's command line is words
$exporter 127.0.0.1:"$port" --enforce-blocked >"$work/exporter.log" 2>&1 &
pid=$!
started=$(ps -o lstart= -p "$pid")
for _ in $(seq 50); do
  curl -sf "http://127.0.0.1:$port/metrics" >"$work/metrics" 2>/dev/null && break
  sleep 0.2
done
[ -s "$work/metrics" ] || { cat "$work/exporter.log" >&2; fail "the exporter served no metrics"; }
for name in $names; do
  # A family without samples (no integrity finding, no blocked name) still has its TYPE line.
  grep -Eq "^# TYPE $name " "$work/metrics" || fail "the rules or the dashboard name $name, which the exporter does not serve"
done
echo "metrics named and served: $(echo "$names" | tr '\n' ' ')"
exit $((failures > 0))
