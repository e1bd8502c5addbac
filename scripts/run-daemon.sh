#!/usr/bin/env bash
# run-daemon.sh BUILD_DIR RUN_DIR: runs the daemon of BUILD_DIR on the host
# tree RUN_DIR (made by copy-host.sh) with the RMC stand-in preloaded in
# place of /dev/ipmi0, the location plug-ins and the storage-library
# stand-in (libstorelib.so) on LD_LIBRARY_PATH, and the stand-in HBA library
# in the tree's /opt/diruze/lib when it has one; its
# output goes to RUN_DIR/var/log/qroExecutive.out. The daemon replaces this
# script, so a caller that starts it in the background has its process id
# in $!. The rest of the environment (QRO_TIME_SCALE too) is passed on.
set -euo pipefail
build=$1
run=$2
# A host that lists the stand-in HBA library gets it installed beside its
# fixture; the daemon takes code only from files no one else may write.
if [ -d "$run/opt/diruze/lib" ] && [ -e "$build/tests/fakes/hba/libqro_hba_standin.so" ]; then
    install -m 0644 "$build/tests/fakes/hba/libqro_hba_standin.so" "$run/opt/diruze/lib/"
fi
if [ -e "$run/opt/diruze/data/hba.conf" ]; then
    chmod go-w "$run/opt/diruze/data/hba.conf"
fi
exec env QRO_HOST_ROOT="$run" \
    LD_PRELOAD="$build/tests/fakes/ipmi/libqro_rmc_standin.so" \
    LD_LIBRARY_PATH="$build/plugins/physloc:$build/tests/fakes/storelib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    "$build/daemon/qroExecutive" >"$run/var/log/qroExecutive.out" 2>&1
