/*
 * Supplies display text for each 4-bit SCSI protocol identifier, indexed directly from 0 to 15.
 */
#include "storage/scsi/qroScsiInfo.h"

const char* const SCSI_Protocol_Identifiers[16] = {
    "Fibre Channel", "Parallel SCSI", "SSA", "IEEE 1394", "SCSI RDMA Protocol", "iSCSI", "SAS", "ADT",
    "ATA",           "UAS",           "SOP", "0xb",       "0xc",                "0xd",   "0xe", "0xf",
};
