#!/usr/bin/env bash
# Builds the deliverables, runs the daemon for a short while on a sample host
# and shows what the RMC received.
#
#   scripts/demo.sh [HOST_DIR] [SECONDS]
#
# HOST_DIR defaults to tests/fakes/host/sample; it is copied into a fresh run
# directory under build/, so the run writes nothing into HOST_DIR. The daemon
# runs with that copy as its host root, the RMC stand-in preloaded in place
# of /dev/ipmi0 and the location plug-ins on LD_LIBRARY_PATH, for SECONDS
# (default 40), or until Ctrl-C (SIGINT, SIGTERM or SIGHUP to this script),
# and is then stopped with SIGTERM; the script waits for the daemon's own
# orderly stop, then shows the summary. A Ctrl-C during that stop
# kills the daemon. QRO_TIME_SCALE, when set, is passed on (e.g. 0.2 makes
# the library's fixed waits five times shorter). QRO_DEMO_BUILD names
# another build directory than build/.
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
# Every deliverable, and the stand-ins the run needs; not the tests.
targets=(libqro qroExecutive qroCli loc0202 loc0302
         qro_rmc_standin qro_hba_standin qro_storelib_standin)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

run=$build/demo-run
"$top/scripts/copy-host.sh" "$host" "$run"

echo "== run qroExecutive on $host for ${seconds}s, or until Ctrl-C (run directory: $run)"
echo "   test event from a second terminal: QRO_HOST_ROOT=$run $build/cli/qroCli -t 708"
# A session of its own: the terminal's Ctrl-C reaches this script alone,
# which stops the daemon once, in order.
setsid "$top/scripts/run-daemon.sh" "$build" "$run" &
pid=$!
# Never leave it running behind an unexpected end of this script.
trap 'kill -TERM "$pid" 2>/dev/null || true' EXIT

signals=0
stopping=0
on_signal() {
    signals=$((signals + 1))
    if [ "$stopping" -eq 1 ] || [ "$signals" -ge 2 ]; then
        echo "== another stop request: killing qroExecutive (SIGKILL)"
        kill -KILL "$pid" 2>/dev/null || true
    fi
}
trap on_signal INT TERM HUP

# The daemon blocks the stop signals from the first line of its main on,
# and takes them in order (its handlers catch them once it runs); a SIGTERM
# sent earlier (to run-daemon.sh, or while the loader runs) would end it at
# once.
sigterm_taken() {
    local name="" held=0 key value
    while read -r key value; do
        case $key in
            Name:) name=$value ;;
            SigBlk:|SigCgt:) held=$((held | 16#$value)) ;;
        esac
    done <"/proc/$pid/status" 2>/dev/null || return 1
    [ "$name" = qroExecutive ] && (( (held >> (15 - 1)) & 1 ))
}

end=$((SECONDS + seconds))
while [ "$signals" -eq 0 ] && [ "$SECONDS" -lt "$end" ] && kill -0 "$pid" 2>/dev/null; do
    sleep 0.2 || true   # ended by the Ctrl-C
done
if kill -0 "$pid" 2>/dev/null && [ "$signals" -lt 2 ]; then
    why="time is up"
    [ "$signals" -eq 0 ] || why="stop requested"
    until sigterm_taken || ! kill -0 "$pid" 2>/dev/null || [ "$signals" -ge 2 ]; do
        sleep 0.05 || true
    done
    if [ "$signals" -lt 2 ]; then
        echo "== $why: SIGTERM to qroExecutive (pid $pid); waiting for its orderly stop (Ctrl-C now kills it)"
        stopping=1
        kill -TERM "$pid" 2>/dev/null || true
    fi
fi
# A trapped signal ends a wait early; the daemon's status comes from a wait
# that it ended itself.
set +e
while :; do
    before=$signals
    wait "$pid"
    status=$?
    [ "$signals" -ne "$before" ] || break
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; status=$?; break; }
done
set -e
trap - INT TERM HUP EXIT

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
try:
    lines = [l.rstrip("\n") for l in open(log, errors="replace")]
except OSError:
    lines = []

def last_line(marker):
    found = [l for l in lines if marker in l]
    return found[-1] if found else "(not in the log)"

print("\n== banner (from %s)" % os.path.relpath(log, run))
print(last_line("*** Started Quorvane (QRO)"))

commands = rmc_commands(os.path.join(run, "var/log/rmc.log"))
def event(command, wanted):
    """The daemon's own event `wanted`, not one sent with qroCli."""
    if command[0] != "MPEventGen":
        return False
    try:
        document = json.loads(command[1])
    except ValueError:
        return False
    return (isinstance(document, dict) and document.get("ID") == wanted
            and document.get("Source") != "QRO-CLI")

def show_found(title, found, pick_last):
    if len(found) > 1:
        title += " (%s of %d)" % ("the last" if pick_last else "the first", len(found))
    show(title, (found[-1] if pick_last else found[0])[1] if found else "(not received)")

show_found("event 434 (daemon started), MPEventGen", [c for c in commands if event(c, 434)], False)
show_found("inventory, WriteInventory", [c for c in commands if c[0] == "WriteInventory"], True)
show_found("event 435 (daemon stopped), MPEventGen", [c for c in commands if event(c, 435)], True)

print("\n== stop (from %s)" % os.path.relpath(log, run))
print(last_line("Sending order to various modules to terminate. (Signal:"))
print(last_line("received shutdown notification"))
print("\n== RMC commands received: " + (", ".join(c[0] for c in commands) or "none"))
if status >= 128:
    print("== qroExecutive exit status: %d (killed by signal %d)" % (status, status - 128))
else:
    print("== qroExecutive exit status: %d" % status)
print("   full log: %s\n   RMC log:  %s" % (log, os.path.join(run, "var/log/rmc.log")))
EOF
exit "$status"
