#!/usr/bin/env bash
# Profiles qroExecutive on a host tree for a fixed time and prints what it
# cost: CPU seconds (start-up and steady state), peak resident memory,
# threads, host commands started per minute and the bytes sent to the RMC.
#
#   bench/daemon_profile.sh [SECONDS] [HOST_DIR]
#
# SECONDS (default 180) is the whole run; the steady state is measured from
# its second half. Uses the build in build/ (or $QRO_BENCH_BUILD), made by
# scripts/demo.sh or scripts/test.sh. The daemon runs as in the demo: a copy
# of the host as its root, the RMC stand-in preloaded, real time (scale 1).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
seconds=${1:-180}
host=${2:-tests/fakes/host/sample}
build=${QRO_BENCH_BUILD:-build}
[[ $build == /* ]] || build=$top/$build
case $seconds in ''|*[!0-9]*) echo "SECONDS must be a whole number: $seconds" >&2; exit 2 ;; esac
for f in daemon/qroExecutive tests/fakes/ipmi/libqro_rmc_standin.so; do
    [ -e "$build/$f" ] || { echo "missing $build/$f: run scripts/demo.sh first" >&2; exit 2; }
done

run=$build/profile-run
"$top/scripts/copy-host.sh" "$host" "$run"

"$top/scripts/run-daemon.sh" "$build" "$run" &
pid=$!
trap 'kill -KILL $pid 2>/dev/null || true' EXIT

ticks=$(getconf CLK_TCK)
# utime+stime of the daemon, and of the commands it started and waited for.
cpu() { awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.2f %.2f\n", ($12+$13)/t, ($14+$15)/t }' "/proc/$pid/stat"; }
# utime+stime of each thread: "tid name seconds" lines.
threadcpu() {
    for stat in /proc/$pid/task/*/stat; do
        awk -v t="$ticks" '{ name = $0; sub(/^[^(]*\(/, "", name); sub(/\).*$/, "", name);
                             rest = $0; sub(/^.*\) /, "", rest); split(rest, f, " ");
                             printf "%s %s %.2f\n", $1, name, (f[12] + f[13]) / t }' "$stat" 2>/dev/null || true
    done | tr '\n' ';'
}
field() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$pid/status"; }

half=$((seconds / 2))
sleep "$half"
read -r cpuHalf childHalf < <(cpu)
threadsHalf=$(threadcpu)
commandsHalf=$(wc -l <"$run/var/log/commands.log" 2>/dev/null || echo 0)
sleep $((seconds - half))
read -r cpuEnd childEnd < <(cpu)
threadsEnd=$(threadcpu)
commandsEnd=$(wc -l <"$run/var/log/commands.log" 2>/dev/null || echo 0)
peakKb=$(field VmHWM)
rssKb=$(field VmRSS)
threads=$(field Threads)
kill -TERM "$pid"
set +e
wait "$pid"
status=$?
set -e
trap - EXIT

python3 - "$run" "$seconds" "$half" "$cpuHalf" "$cpuEnd" "$childHalf" "$childEnd" \
    "$commandsHalf" "$commandsEnd" "$peakKb" "$rssKb" "$threads" "$status" \
    "$threadsHalf" "$threadsEnd" <<'EOF'
import collections, os, sys
sys.path.insert(0, "scripts")
import rmc_log
(run, seconds, half, cpu_half, cpu_end, child_half, child_end,
 cmd_half, cmd_end, peak_kb, rss_kb, threads, status, threads_half, threads_end) = sys.argv[1:]
seconds, half = int(seconds), int(half)
cpu_half, cpu_end, child_half, child_end = map(float, (cpu_half, cpu_end, child_half, child_end))
cmd_half, cmd_end = int(cmd_half), int(cmd_end)
steady = seconds - half

sent, count, doorbells, names = 0, 0, 0, {}
for kind, name, length, _ in rmc_log.records(os.path.join(run, "var/log/rmc.log")):
    if kind == "CMD":
        sent += length
        count += 1
        names[name] = names.get(name, 0) + 1
    else:
        doorbells += 1

print("run                      %d s on %s (steady state: last %d s)" % (seconds, run, steady))
print("CPU, daemon              %.2f s total, %.2f s in the steady state (%.3f%% of one core)"
      % (cpu_end, cpu_end - cpu_half, 100.0 * (cpu_end - cpu_half) / steady))
print("CPU, host commands       %.2f s total, %.2f s in the steady state" % (child_end, child_end - child_half))
print("peak resident memory     %.1f MiB (resident at the end %.1f MiB)" % (int(peak_kb) / 1024, int(rss_kb) / 1024))
print("threads                  %s" % threads)
print("host commands started    %d (%.1f per minute overall, %.1f per minute in the steady state)"
      % (cmd_end, cmd_end * 60.0 / seconds, (cmd_end - cmd_half) * 60.0 / steady))
print("RMC commands             %d (%s), %d payload bytes; %d doorbells"
      % (count, ", ".join("%s %d" % kv for kv in sorted(names.items())), sent, doorbells))
def per_thread(text):
    out = {}
    for entry in filter(None, text.split(";")):
        tid, rest = entry.split(" ", 1)
        name, seconds_used = rest.rsplit(" ", 1)
        out[tid] = (name, float(seconds_used))
    return out
before, after = per_thread(threads_half), per_thread(threads_end)
named = collections.defaultdict(float)
for tid, (name, used) in after.items():
    if name != "qroExecutive":
        named[name] += used - before.get(tid, (name, 0.0))[1]
for name, used in sorted(named.items()):
    print("CPU, thread %-12s %.2f s in the steady state (%.3f%% of one core, %.0f%% of the daemon's)"
          % (name, used, 100.0 * used / steady, 100.0 * used / max(cpu_end - cpu_half, 0.01)))
with open(os.path.join(run, "var/log/commands.log")) as f:
    steady_lines = f.read().splitlines()[cmd_half:]
def kind(line):
    words = []
    for word in line.split()[:4]:
        if words and word[:1] in "-/":
            break
        words.append(word)
    return " ".join(words)
kinds = collections.Counter(kind(l) for l in steady_lines)
for kind, n in kinds.most_common():
    print("  steady state: %-40s %.1f per minute" % (kind, n * 60.0 / steady))
# NVMe: a build runs each command line once (the list, the PCI list and the
# capacity list; per adapter the device query, the namespace list and the
# SMART log); a poll reads each SMART log and device query once, none in a
# build's turn.
with open(os.path.join(run, "var/log/commands.log")) as f:
    all_lines = f.read().splitlines()
nvme_prefixes = ("esxcli nvme ", "esxcli hardware pci list", "esxcli storage core device capacity")
nvme = [l for l in all_lines if l.startswith(nvme_prefixes)]
builds = sum(1 for l in nvme if l == "esxcli nvme device list")
if builds:
    adapters = sum(1 for l in nvme if l.startswith("esxcli nvme device namespace list")) / builds
    smart = sum(1 for l in nvme if l.startswith("esxcli nvme device log smart get"))
    devices = sum(1 for l in nvme if l.startswith("esxcli nvme device get"))
    per_build = (len(nvme) - smart - devices) / builds + 2 * adapters
    poll_reads = smart - adapters * builds
    poll_devices = devices - adapters * builds
    steady_nvme = sum(1 for l in steady_lines if l.startswith(nvme_prefixes))
    print("NVMe host commands       %d: %d builds of %.0f, %.0f SMART reads and %.0f device queries "
          "of polls (%.0f adapters); %.1f per minute in the steady state"
          % (len(nvme), builds, per_build, poll_reads, poll_devices, adapters,
             steady_nvme * 60.0 / steady))
print("exit status              %s" % status)
EOF
