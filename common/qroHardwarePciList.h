#pragma once
// A host PCI listing ("localcli hardware pci list": one block of 'Field: value'
// lines per function, headed by a line that is the function's address, blocks
// apart by an empty line), read once and indexed by address, so that a build
// that looks up many functions reads and scans the listing once.

#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

class qroHardwarePciList {
public:
    // An empty listing: every look-up finds nothing.
    qroHardwarePciList() = default;
    // Indexes a listing text of the layout above.
    explicit qroHardwarePciList(std::string listing);

    // The listing the daemon saved at start (qroVmwareOSInterface). A list
    // that is missing or cannot be read gives an empty listing (debug line).
    static qroHardwarePciList saved();
    // Whether a listing text holds at least one function's block (a header
    // line); an empty, garbled or NUL-filled text holds none.
    static bool holdsFunction(std::string_view listing);

    // The value (first word after "field:") in the first block headed by the
    // address (any letter case); empty when the block, the field or its value
    // is missing, or the address is not one.
    std::string field(const std::string& pciAddress, const std::string& field) const;
    // subsystem false: (Vendor ID, Device ID); true: (SubVendor ID, SubDevice ID).
    // Each id is "0x" and four characters, or empty when not found.
    std::tuple<std::string, std::string> idPair(const std::string& pciAddress, bool subsystem) const;

private:
    std::string text;
    // Address -> the field lines of its first block, as offsets into text.
    std::unordered_map<std::string, std::pair<size_t, size_t>> blocks;
};
