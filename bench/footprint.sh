#!/usr/bin/env bash
# Resident memory of qroExecutive beside smartd, and per inventory record.
#
#   bench/footprint.sh [SECONDS] [COUNT] [HOST_DIR]
#
# Starts, side by side and sampled at the same moments (every 5 s for
# SECONDS, default 300): the daemon on the sample host, the daemon on a
# grown copy of it (bench/grow-host.py: COUNT more Ethernet interfaces, NVMe
# adapters and MegaRAID drives, default 150, Fibre Channel adapters up to
# 64), and smartd with no devices (its own configuration, pid file and
# state under the run directory; it touches no device). Prints each one's
# peak resident memory (anonymous and file-backed at the sample of the
# peak), the daemon's peak against smartd's, the records of the last
# inventory document each daemon pushed, and the resident memory per record:
# the grown daemon's peak less the sample's, over the records it adds.
# Uses the build in build/ (or $QRO_BENCH_BUILD); not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
seconds=${1:-300}
count=${2:-150}
host=${3:-tests/fakes/host/sample}
build=${QRO_BENCH_BUILD:-build}
[[ $build == /* ]] || build=$top/$build
case $seconds$count in ''|*[!0-9]*) echo "SECONDS and COUNT must be whole numbers" >&2; exit 2 ;; esac
for f in daemon/qroExecutive tests/fakes/ipmi/libqro_rmc_standin.so; do
    [ -e "$build/$f" ] || { echo "missing $build/$f: run scripts/demo.sh first" >&2; exit 2; }
done
command -v smartd >/dev/null || { echo "smartd missing: run scripts/setup.sh" >&2; exit 2; }

out=$build/footprint-run
rm -rf "$out"
mkdir -p "$out/smartd"
"$top/scripts/copy-host.sh" "$host" "$out/sample"
python3 "$top/bench/grow-host.py" "$host" "$out/grown-host" "$count"
"$top/scripts/copy-host.sh" "$out/grown-host" "$out/grown"

pids=()
trap 'for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done' EXIT
"$top/scripts/run-daemon.sh" "$build" "$out/sample" &
pids+=($!)
"$top/scripts/run-daemon.sh" "$build" "$out/grown" &
pids+=($!)
: >"$out/smartd/smartd.conf"
smartd --no-fork --quit=never --configfile="$out/smartd/smartd.conf" \
    --pidfile="$out/smartd/smartd.pid" --savestates="$out/smartd/state." \
    --interval=3600 --logfacility=local0 >"$out/smartd/smartd.out" 2>&1 &
pids+=($!)

# "time rss anon" per process, one line per sample.
sample() { awk -v t="$1" '/^Rss:/ { r = $2 } /^Anonymous:/ { a = $2 } END { print t, r, a }' "/proc/$2/smaps_rollup"; }
for ((t = 5; t <= seconds; t += 5)); do
    sleep 5
    sample "$t" "${pids[0]}" >>"$out/sample.rss"
    sample "$t" "${pids[1]}" >>"$out/grown.rss"
    sample "$t" "${pids[2]}" >>"$out/smartd.rss"
done
hwm=()
for p in "${pids[@]}"; do hwm+=("$(awk '$1 == "VmHWM:" { print $2 }' "/proc/$p/status")"); done
statuses=()
for p in "${pids[@]}"; do
    kill -TERM "$p"
    set +e; wait "$p"; statuses+=($?); set -e
done
trap - EXIT

python3 - "$out" "${hwm[@]}" "${statuses[@]}" <<'PY'
import json, os, sys
sys.path.insert(0, "scripts")
import rmc_log
out = sys.argv[1]
hwm = dict(zip(("sample", "grown", "smartd"), map(int, sys.argv[2:5])))
status = dict(zip(("sample", "grown", "smartd"), sys.argv[5:8]))

def at_peak(name):
    rows = [tuple(map(int, l.split())) for l in open(os.path.join(out, name + ".rss"))]
    t, rss, anon = max(rows, key=lambda r: r[1])
    return rss, anon

def records(run):
    document = None
    for kind, name, _, payload in rmc_log.records(os.path.join(out, run, "var/log/rmc.log")):
        if kind == "CMD" and name == "WriteInventory":
            document = payload
    if document is None:
        return {}
    body = json.loads(document)["HostDataCollection"]
    return {k: len(v) if isinstance(v, list) else 1 for k, v in body.items()}

mib = lambda kb: kb / 1024.0
for name in ("smartd", "sample", "grown"):
    rss, anon = at_peak(name)
    print("%-7s peak resident %6.2f MiB (at the sampled peak %.2f MiB: %.2f anonymous + %.2f file-backed)"
          % (name, mib(hwm[name]), mib(rss), mib(anon), mib(rss - anon)))
print("sample daemon against smartd: %.2fx" % (hwm["sample"] / hwm["smartd"]))
small, large = records("sample"), records("grown")
for key in sorted(set(small) | set(large)):
    print("  records %-20s sample %4d  grown %4d" % (key, small.get(key, 0), large.get(key, 0)))
added = sum(large.values()) - sum(small.values())
if added > 0:
    print("resident memory per added record: %.2f KiB (%d records added, peak %+.0f KiB)"
          % ((hwm["grown"] - hwm["sample"]) / added, added, hwm["grown"] - hwm["sample"]))
else:
    print("the grown daemon pushed no larger inventory: no figure per record")
print("exit status: sample %s, grown %s, smartd %s" % (status["sample"], status["grown"], status["smartd"]))
PY
