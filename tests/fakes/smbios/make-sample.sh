#!/usr/bin/env bash
# Regenerates the sample host's SMBIOS image: a Brio server made by TRV whose
# slots and on-board devices match data/localcli_hardware_pci_list.txt of the
# sample host (MegaRAID 18:00.0 and d9:00.0, FC 3b:00.0/.1, NVMe af:00.0 and
# d8:00.0, the BCM57414 ports 86:00.0/.1 in slots, an empty slot 1, the X710
# ports 5e:00.0/.1 on the board). The MegaRAID 9560-8i sits in slot 3, the
# one slot the I/O loading rules accept it in on its own.
#   tests/fakes/smbios/make-sample.sh BUILD_DIR
set -euo pipefail
tool="$1/tests/fakes/smbios/qro_smbios_image"
out="$(cd "$(dirname "$0")/../host/sample" && pwd)/vmfs/devices/char/mem/smbios"
mkdir -p "$(dirname "$out")"
"$tool" "$out" --family 1590PID02020001 --manufacturer TRV --product "Quorvane Sample Server" \
    --serial TRV0SAMPLE01 \
    --slot "none=PCIe Slot 1 r001u05p0i01" \
    --slot "0000:3b:00.0=PCIe Slot 2 r001u05p0i02" \
    --slot "0000:3b:00.1=PCIe Slot 2 r001u05p0i02" \
    --slot "0000:18:00.0=PCIe Slot 3 r001u05p0i03" \
    --slot "0000:af:00.0=PCIe Slot 4 r001u05p1i04" \
    --slot "0000:86:00.0=PCIe Slot 5 r001u05p0i05" \
    --slot "0000:86:00.1=PCIe Slot 5 r001u05p0i05" \
    --slot "0000:d8:00.0=PCIe Slot 6 r001u05p1i06" \
    --slot "0000:d9:00.0=PCIe Slot 7 r001u05p1i07" \
    --onboard "0000:5e:00.0=Onboard LAN1 r001u05p0i00" \
    --onboard "0000:5e:00.1=Onboard LAN2 r001u05p0i00"
echo "wrote $out"
