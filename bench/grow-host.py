#!/usr/bin/env python3
"""Writes a grown copy of a sample host: the sample's own units plus COUNT
more of each kind the footprint is measured on, cloned from the sample's
first of its kind with names, serial numbers and addresses of their own.

  bench/grow-host.py SAMPLE_HOST OUT_DIR COUNT

Ethernet: interfaces vmnic100... (list rows and "nic get" answers, cloned
from vmnic2). NVMe: adapters vmhba100... (device list, device, SMART and
namespace answers, a PCI-list block and a capacity row each, cloned from
vmhba4). Fibre Channel: stand-in adapters up to the manager's 64. MegaRAID:
COUNT more drives on the first controller of the storage-library scenario.
"""
import json
import os
import re
import shutil
import sys

FC_ADAPTER_LIMIT = 64


def read(path):
    with open(path, encoding='utf-8') as f:
        return f.read()


def write(path, text):
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def grow_nic(data, count):
    listing = read(os.path.join(data, 'localcli_network_nic_list.txt')).splitlines()
    model = next(l for l in listing if l.startswith('vmnic2 '))
    detail = read(os.path.join(data, 'localcli_network_nic_get_-n_vmnic2.txt'))
    for i in range(count):
        name = 'vmnic%d' % (100 + i)
        mac = '00:0a:f7:%02x:%02x:%02x' % ((i >> 16) & 255, (i >> 8) & 255, i & 255)
        row = model.replace('vmnic2 ', name + ' '[:max(0, 7 - len(name))] + ' ', 1)
        row = re.sub(r'00:0a:f7:c4:5d:10', mac, row)
        listing.append(row)
        write(os.path.join(data, 'localcli_network_nic_get_-n_%s.txt' % name),
              detail.replace('Name: vmnic2', 'Name: ' + name))
    write(os.path.join(data, 'localcli_network_nic_list.txt'), '\n'.join(listing) + '\n')


def grow_nvme(data, count):
    listing = read(os.path.join(data, 'esxcli_nvme_device_list.txt')).rstrip('\n').splitlines()
    pci_path = os.path.join(data, 'esxcli_hardware_pci_list.txt')
    pci = read(pci_path)
    blocks = pci.split('\n\n')
    block = next(b for b in blocks if 'VMkernel Name: vmhba4\n' in b + '\n')
    capacity = read(os.path.join(data, 'esxcli_storage_core_device_capacity_list.txt')).rstrip('\n')
    namespace = read(os.path.join(data, 'esxcli_nvme_device_namespace_list_-A_vmhba4.txt'))
    device = read(os.path.join(data, 'esxcli_nvme_device_get_-A_vmhba4.txt'))
    smart = read(os.path.join(data, 'esxcli_nvme_device_log_smart_get_-A_vmhba4.txt'))
    serial = '00253858A1B2C3D4'
    capacity_row = next(l for l in capacity.splitlines() if serial in l)
    added_blocks, added_rows = [], []
    for i in range(count):
        name = 'vmhba%d' % (100 + i)
        own_serial = '00253858%08X' % i
        bus = 0x10 + i // 32
        dev = i % 32
        address = '0001:%02x:%02x.0' % (bus, dev)
        listing.append('%-8s  Online  nvmeMgmt-nvme%08x' % (name, 0x01000000 + i))
        added_blocks.append(block.replace('0000:af:00.0', address)
                            .replace('VMkernel Name: vmhba4', 'VMkernel Name: ' + name)
                            .replace('Bus: 0xaf', 'Bus: 0x%02x' % bus)
                            .replace('Slot: 0x00', 'Slot: 0x%02x' % dev)
                            .replace('Segment: 0x0000', 'Segment: 0x0001'))
        added_rows.append(capacity_row.replace(serial, own_serial))
        write(os.path.join(data, 'esxcli_nvme_device_namespace_list_-A_%s.txt' % name),
              namespace.replace(serial, own_serial))
        write(os.path.join(data, 'esxcli_nvme_device_get_-A_%s.txt' % name),
              device.replace(serial[-8:], own_serial[-8:]))
        write(os.path.join(data, 'esxcli_nvme_device_log_smart_get_-A_%s.txt' % name), smart)
    write(os.path.join(data, 'esxcli_nvme_device_list.txt'), '\n'.join(listing) + '\n')
    write(pci_path, pci.rstrip('\n') + '\n\n' + '\n\n'.join(added_blocks) + '\n')
    write(os.path.join(data, 'esxcli_storage_core_device_capacity_list.txt'),
          capacity + '\n' + '\n'.join(added_rows) + '\n')


def grow_fc(root, count):
    path = os.path.join(root, 'opt/diruze/lib/libqro_hba_standin.adapters')
    if not os.path.exists(path):
        return
    text = read(path)
    first = re.search(r'^adapter .*?(?=^adapter |\Z)', text, re.M | re.S).group(0)
    have = len(re.findall(r'^adapter ', text, re.M))
    extra = []
    for i in range(min(count, FC_ADAPTER_LIMIT - have)):
        wwn = '20:00:00:24:ff:%02x:%02x:%02x' % (0x80, i >> 8, i & 255)
        port = '21:00:00:24:ff:%02x:%02x:%02x' % (0x80, i >> 8, i & 255)
        a = re.sub(r'^adapter \S+', 'adapter qlnativefc-vmhba%d' % (300 + i), first, flags=re.M)
        a = re.sub(r'nodewwn \S+', 'nodewwn ' + wwn, a)
        a = re.sub(r'port \S+', 'port ' + port, a)
        a = re.sub(r'serial \S+', 'serial RFD%07d' % i, a)
        extra.append(a)
    write(path, text.rstrip('\n') + '\n' + ''.join(extra))


def grow_megaraid(root, count):
    path = os.path.join(root, 'etc/storelib/scenario.json')
    scenario = json.loads(read(path))
    controller = scenario['controllers'][0]
    model = dict(controller['drives'][0])
    next_id = max(d['deviceId'] for c in scenario['controllers'] for d in c.get('drives', [])) + 1
    for i in range(count):
        drive = dict(model)
        drive['deviceId'] = next_id + i
        drive['enclosure'] = 253 + i // 200
        drive['slot'] = i % 200
        drive['serial'] = 'WFG%05d' % i
        drive.pop('vpdSerial', None)
        controller['drives'].append(drive)
    write(path, json.dumps(scenario, indent=1) + '\n')


def main():
    sample, out, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if os.path.exists(out):
        shutil.rmtree(out)
    shutil.copytree(sample, out, symlinks=True)
    data = os.path.join(out, 'data')
    grow_nic(data, count)
    grow_nvme(data, count)
    grow_fc(out, count)
    grow_megaraid(out, count)


if __name__ == '__main__':
    main()
