#pragma once
// Helpers for data read from a UBM controller: a predefined field of the
// Product Info Area of an IPMI FRU image, and the operational state byte.

#include <string>

class qroUBMUtils {
public:
    // Field 1..7 (manufacturer, product, part/model, version, serial, asset
    // tag, FRU file id). True and value set when found; false, value
    // untouched, otherwise. Never reads at or past ipmiFRUDataSize.
    static bool extractFRUDataFromIPMIProductInfoArea(unsigned char* ipmiFRUData,
                                                      unsigned long ipmiFRUDataSize,
                                                      unsigned long infoIndex,
                                                      std::string& value);
    // The state unchanged; reserved and vendor values are logged.
    static int mapUBMControllerOperationState(unsigned char state);
};
