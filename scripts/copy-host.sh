#!/usr/bin/env bash
# copy-host.sh HOST_DIR RUN_DIR: makes RUN_DIR a fresh copy of a host tree
# for one run of the daemon, without what earlier runs left in the tree.
set -euo pipefail
host=$1
run=$2
rm -rf "$run"
mkdir -p "$run"
cp -a "$host/." "$run/"
rm -rf "$run/var/log" "$run/var/run"
find "$run/opt/diruze/tmp" -mindepth 1 ! -name .keep -exec rm -rf {} + 2>/dev/null || true
# What the daemon writes into: work files, logs, its request FIFO.
mkdir -p "$run/opt/diruze/tmp" "$run/var/log" "$run/var/run"
