# Shared part of the fake host commands (sourced, not run).
#
# fake_answer NAME ARGS...: appends "NAME ARGS" to <root>/var/log/commands.log
# and prints the canned answer <key>.txt, where key is the command line with
# blanks and '/' turned into '_' ("localcli hardware pci list" ->
# localcli_hardware_pci_list.txt). Answers are looked for in <root>/data first
# (a test's own), then in the data folder beside this script. <key>.status,
# when present, holds the exit status. An unknown command line prints a
# message on stderr and exits 1.
#
# <root> is $QRO_HOST_ROOT, else the folder above the bin folder the command
# was started from.

fake_answer() {
    fake_name=$1
    shift
    fake_line="$fake_name $*"
    fake_bin=$(dirname "$0")
    fake_root=${QRO_HOST_ROOT:-$(cd "$fake_bin/.." && pwd)}
    mkdir -p "$fake_root/var/log" 2>/dev/null
    printf '%s\n' "$fake_line" >> "$fake_root/var/log/commands.log" 2>/dev/null
    fake_key=${FAKE_KEY:-$(printf '%s' "$fake_line" | tr ' /' '__')}
    fake_own=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
    for fake_dir in "$fake_root/data" "$fake_own/data"; do
        if [ -f "$fake_dir/$fake_key.txt" ]; then
            cat "$fake_dir/$fake_key.txt"
            if [ -f "$fake_dir/$fake_key.status" ]; then
                exit "$(cat "$fake_dir/$fake_key.status")"
            fi
            exit 0
        fi
    done
    echo "$fake_name: no canned answer for '$*'" >&2
    exit 1
}
