#!/bin/sh
# Sets an interface's administrative or link status in a fake host's
# interface list, e.g. while the daemon runs on it:
#   tests/fakes/host/nic-status.sh build/demo-run vmnic0 link Down
#   tests/fakes/host/nic-status.sh build/demo-run vmnic0 admin Up
# The list is HOST_ROOT/data/localcli_network_nic_list.txt (taken from the
# sample host when the root has none); it is replaced in one step, so a
# command running at the same time reads either the old or the new list.
set -eu
if [ $# -ne 4 ] || { [ "$3" != admin ] && [ "$3" != link ]; }; then
    echo "usage: $0 HOST_ROOT INTERFACE admin|link STATUS" >&2
    exit 2
fi
root=$1 intf=$2 column=$3 status=$4
list="$root/data/localcli_network_nic_list.txt"
if [ ! -f "$list" ]; then
    mkdir -p "$root/data"
    cp "$(dirname "$(readlink -f "$0")")/sample/data/localcli_network_nic_list.txt" "$list"
fi
field=4
[ "$column" = link ] && field=5
tmp="$list.tmp.$$"
awk -v intf="$intf" -v field="$field" -v status="$status" '
    NR > 2 && $1 == intf { $field = status; found = 1 }
    { print }
    END { if (!found) exit 3 }' "$list" > "$tmp" || {
    rm -f "$tmp"
    echo "$0: no interface $intf in $list" >&2
    exit 1
}
mv "$tmp" "$list"
