#!/usr/bin/env bash
# set-port-state.sh FIXTURE ADAPTER STATE [PORT]: sets the state of a port
# (the first by default) of an adapter in a stand-in HBA library's fixture;
# the library reads it again at the manager's next discovery. STATE is one
# of online offline bypassed diagnostics linkdown error loopback unknown.
#   tests/fakes/hba/set-port-state.sh build/demo-run/opt/diruze/lib/libqro_hba_standin.adapters qlnativefc-vmhba2 linkdown
set -euo pipefail
[ $# -ge 3 ] || { sed -n '2,6p' "$0" >&2; exit 2; }
fixture=$1 adapter=$2 state=$3 port=${4:-0}
case $state in online|offline|bypassed|diagnostics|linkdown|error|loopback|unknown|[0-9]*) ;;
    *) echo "unknown state: $state" >&2; exit 2 ;; esac
tmp=$(mktemp "$fixture.XXXXXX")
awk -v adapter="$adapter" -v state="$state" -v want="$port" '
    $1 == "adapter" { mine = ($2 == adapter); n = 0 }
    mine && $1 == "port" { if (n++ == want) { sub(/[^ \t]+[ \t]*$/, state); found = 1 } }
    { print }
    END { if (!found) { print "no port " want " of adapter " adapter > "/dev/stderr"; exit 1 } }
' "$fixture" >"$tmp" || { rm -f "$tmp"; exit 1; }
chmod --reference="$fixture" "$tmp"
mv "$tmp" "$fixture"
