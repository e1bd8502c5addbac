#!/bin/sh
# Changes an NVMe drive of a fake host, e.g. while the daemon runs on it:
#   tests/fakes/host/nvme-drive.sh build/demo-run vmhba4 smart "Read Only Mode" true
#   tests/fakes/host/nvme-drive.sh build/demo-run vmhba4 smart "Percentage Used" 7
#   tests/fakes/host/nvme-drive.sh build/demo-run vmhba5 remove
#   tests/fakes/host/nvme-drive.sh build/demo-run vmhba5 restore
# smart sets the value of one line of the adapter's SMART log
# (HOST_ROOT/data/esxcli_nvme_device_log_smart_get_-A_ADAPTER.txt); remove
# and restore take the adapter out of the NVMe device list and put it back.
# Files the root lacks are taken from the sample host; each is replaced in
# one step, so a command running at the same time reads the old or the new one.
set -eu
usage() {
    echo "usage: $0 HOST_ROOT ADAPTER smart LABEL VALUE | HOST_ROOT ADAPTER remove|restore" >&2
    exit 2
}
[ $# -ge 3 ] || usage
root=$1 adapter=$2 action=$3
sample="$(dirname "$(readlink -f "$0")")/sample/data"
own() {  # own FILE: the root's copy of a data file
    if [ ! -f "$root/data/$1" ]; then
        mkdir -p "$root/data"
        cp "$sample/$1" "$root/data/$1"
    fi
    echo "$root/data/$1"
}
case $action in
smart)
    [ $# -eq 5 ] || usage
    file=$(own "esxcli_nvme_device_log_smart_get_-A_$adapter.txt")
    tmp="$file.tmp.$$"
    awk -v label="$4:" -v value="$5" '
        { line = $0; sub(/^ +/, "", line) }
        index(line, label) == 1 { sub(/:.*/, ": " value); found = 1 }
        { print }
        END { if (!found) exit 3 }' "$file" > "$tmp" || {
        rm -f "$tmp"
        echo "$0: no line \"$4:\" in $file" >&2
        exit 1
    }
    mv "$tmp" "$file"
    ;;
remove|restore)
    [ $# -eq 3 ] || usage
    file=$(own esxcli_nvme_device_list.txt)
    tmp="$file.tmp.$$"
    if [ "$action" = remove ]; then
        awk -v a="$adapter" '$1 != a' "$file" > "$tmp"
    else
        { cat "$file"; grep "^$adapter " "$sample/esxcli_nvme_device_list.txt" || true; } |
            awk '!seen[$0]++' > "$tmp"
    fi
    mv "$tmp" "$file"
    ;;
*) usage ;;
esac
