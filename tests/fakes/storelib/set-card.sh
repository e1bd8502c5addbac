#!/usr/bin/env bash
# set-card.sh SCENARIO SERIAL pulled|present: pulls a card (by its serial
# number) out of a storage-library stand-in scenario, or puts it back; the
# stand-in reads the file again at the next controller list, that is at the
# storage manager's next pass. A card meant to be added later is written in
# the scenario with "present": false.
#   tests/fakes/storelib/set-card.sh build/demo-run/etc/storelib/scenario.json SKC4060812 pulled
set -euo pipefail
[ $# -eq 3 ] || { sed -n '2,7p' "$0" >&2; exit 2; }
scenario=$1 serial=$2 state=$3
case $state in pulled|present) ;; *) echo "unknown state: $state" >&2; exit 2 ;; esac
tmp=$(mktemp "$scenario.XXXXXX")
python3 - "$scenario" "$serial" "$state" >"$tmp" <<'PY' || { rm -f "$tmp"; exit 1; }
import json, sys
path, serial, state = sys.argv[1:]
with open(path) as f:
    doc = json.load(f)
cards = [c for c in doc.get("controllers", []) if c.get("serial") == serial]
if not cards:
    sys.exit("no card with serial number " + serial)
for c in cards:
    c["present"] = state == "present"
json.dump(doc, sys.stdout, indent=2)
print()
PY
chmod --reference="$scenario" "$tmp"
mv "$tmp" "$scenario"
