#!/usr/bin/env bash
# Runs the daemon for a short while on a sample host and shows what the RMC
# received.
#
#   scripts/demo.sh [HOST_DIR] [SECONDS]
#
# HOST_DIR defaults to tests/fakes/host/sample; it is copied into a fresh run
# directory under build/, so the run writes nothing into HOST_DIR. The daemon
# runs with that copy as its host root, the RMC stand-in preloaded in place
# of /dev/ipmi0 and the location plug-ins on LD_LIBRARY_PATH, for SECONDS
# (default 40), and is then stopped with SIGTERM. QRO_TIME_SCALE, when set,
# is passed on (e.g. 0.2 makes the library's fixed waits five times shorter).
# QRO_DEMO_BUILD names another build directory than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

host=${1:-tests/fakes/host/sample}
seconds=${2:-40}
[ -d "$host" ] || { echo "no host directory: $host" >&2; exit 2; }
case $seconds in ''|*[!0-9]*) echo "SECONDS must be a whole number: $seconds" >&2; exit 2 ;; esac
host=$(cd "$host" && pwd)

scripts/setup.sh

build=${QRO_DEMO_BUILD:-build}
[[ $build == /* ]] || build=$top/$build
echo "== build ($build, RelWithDebInfo)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(qroExecutive qro_rmc_standin qro_hba_standin qro_storelib_standin)
available=$(cmake --build "$build" --target help 2>/dev/null || true)
for plugin in loc0202 loc0302; do
    grep -qw "$plugin" <<<"$available" && targets+=("$plugin")
done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

run=$build/demo-run
"$top/scripts/copy-host.sh" "$host" "$run"

echo "== run qroExecutive on $host for ${seconds}s (run directory: $run)"
"$top/scripts/run-daemon.sh" "$build" "$run" &
pid=$!
trap 'kill -KILL $pid 2>/dev/null || true' INT TERM
sleep "$seconds"
kill -TERM "$pid" 2>/dev/null || true
set +e
wait "$pid"
status=$?
set -e
trap - INT TERM

python3 - "$run" "$status" <<'EOF'
import json, os, sys
sys.path.insert(0, "scripts")
import rmc_log

run, status = sys.argv[1], int(sys.argv[2])

def configured_log():
    try:
        with open(os.path.join(run, "opt/diruze/vital/qro.conf")) as f:
            where = json.load(f).get("QROLogLocation", "syslog")
    except (OSError, ValueError, AttributeError):
        where = "syslog"
    if not isinstance(where, str) or where.lower() == "syslog" or not where:
        return os.path.join(run, "var/log/qro.syslog")
    return os.path.join(run, where.lstrip("/")) if where.startswith("/") else where

def rmc_commands(path):
    return [(name, payload.decode("utf-8", "replace"))
            for kind, name, _, payload in rmc_log.records(path) if kind == "CMD"]

def show(title, text):
    print("\n== " + title)
    try:
        print(json.dumps(json.loads(text), indent=4))
    except ValueError:
        print(text)

log = configured_log()
print("\n== banner (from %s)" % os.path.relpath(log, run))
try:
    banners = [l.rstrip("\n") for l in open(log, errors="replace") if "*** Started Quorvane (QRO)" in l]
except OSError:
    banners = []
print(banners[-1] if banners else "(no banner found)")

commands = rmc_commands(os.path.join(run, "var/log/rmc.log"))
def event(command, wanted):
    if command[0] != "MPEventGen":
        return False
    try:
        return json.loads(command[1]).get("ID") == wanted
    except ValueError:
        return False

for title, pick in (("event 434 (daemon started), MPEventGen", lambda c: event(c, 434)),
                    ("inventory, WriteInventory", lambda c: c[0] == "WriteInventory"),
                    ("event 435 (daemon stopped), MPEventGen", lambda c: event(c, 435))):
    found = [c for c in commands if pick(c)]
    show(title, found[-1][1] if found else "(not received)")

print("\n== RMC commands received: " + (", ".join(c[0] for c in commands) or "none"))
if status >= 128:
    print("== qroExecutive exit status: %d (killed by signal %d)" % (status, status - 128))
else:
    print("== qroExecutive exit status: %d" % status)
print("   full log: %s\n   RMC log:  %s" % (log, os.path.join(run, "var/log/rmc.log")))
EOF
exit "$status"
