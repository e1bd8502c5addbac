#!/usr/bin/env bash
# Installs what building and testing Quorvane needs on a Debian machine.
set -euo pipefail
packages=(cmake make g++ pkg-config libjsoncpp-dev libgtest-dev libgmock-dev
          libbenchmark-dev pci.ids clang libclang-rt-dev binutils python3 procps
          smartmontools)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
