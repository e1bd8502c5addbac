/*
 * Splits a PCI listing into blocks once and answers look-ups from the stored text. The constructor
 * maps each header address to a pair of offsets, and field walks only the lines between them;
 * idPair builds on field and checks the shape of what it returns. Offsets, unlike views, stay
 * right when the object is copied or moved. Indexing, look-up and the header test share one line
 * walker, so they agree on what a line is.
 */
#include "common/qroHardwarePciList.h"

#include "common/qroHost.h"
#include "common/qroLogLine.h"
#include "common/qroPosixIo.h"
#include "common/qroUtils.h"
#include "common/qroVmwareOSInterface.h"

#include <cctype>

namespace {

const char* const MODULE = "QRO_UTILS";

// The result points into the caller's text and must not outlive it. A line of blanks alone becomes
// empty, which the constructor takes as the end of a block; dropping '\r' makes that hold for CRLF
// text as well.
std::string_view trimmed(std::string_view line) {
    const char* const blanks = " \t\r";
    size_t first = line.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

// A header is the address alone, in the lower case the host prints.
bool isHeader(std::string_view line) {
    // Twelve is the length of an address such as 0000:3b:00.0. Accepting only the form that
    // isValidPciAddress writes keeps the map's keys equal to the form that field looks up.
    std::string lowered;
    return line.size() == 12 && qroUtils::isValidPciAddress(std::string(line), &lowered) && lowered == line;
}

// Calls visit(trimmed line, offsets of the line's start and end) for each
// line of text[begin, end) until visit returns false.
template <typename Visit>
void eachLine(std::string_view text, size_t begin, size_t end, Visit visit) {
    size_t at = begin;
    while (at < end) {
        size_t newline = text.find('\n', at);
        // A newline beyond the range must not stretch the last line past end. Text that ends in a
        // newline gives no extra empty line.
        size_t stop = newline == std::string_view::npos || newline > end ? end : newline;
        if (!visit(trimmed(text.substr(at, stop - at)), at, stop))
            return;
        at = stop + 1;
    }
}

} // namespace

qroHardwarePciList::qroHardwarePciList(std::string listing) : text(std::move(listing)) {
    std::pair<size_t, size_t>* open = nullptr;  // the block being read, when it counts
    bool inBlock = false;
    // Walks the member, because listing has already been moved from. With a header at 0 to 12 and
    // one field line at 13 to 31, the block becomes (12, 31).
    eachLine(text, 0, text.size(), [&](std::string_view line, size_t, size_t end) {
        if (line.empty()) {
            inBlock = false;
            open = nullptr;
        } else if (isHeader(line)) {
            // A header also ends a block whose empty line is missing.
            inBlock = true;
            auto added = blocks.emplace(std::string(line), std::make_pair(end, end));
            // The pointer stays valid while later headers are added, since an unordered_map does
            // not move its elements when it rehashes. For a repeated address it is null, so the
            // lines of that block are skipped.
            open = added.second ? &added.first->second : nullptr;
            if (!added.second)
                qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                             "Hardware PCI list holds %s more than once; its first block counts.",
                             added.first->first.c_str());
        } else if (inBlock && open != nullptr) {
            // Grows the block to the end of the latest line, so the closing empty line stays
            // outside.
            open->second = end;
        }
        return true;
    });
}

qroHardwarePciList qroHardwarePciList::saved() {
    std::string path = qroHost::path(qroVmwareOSInterface::hardwarePCIListPath());
    std::string listing;
    std::string why;
    if (!qroPosixIo::readRegularFile(path, qroHost::kMaxCommandOutput, listing, &why)) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Hardware PCI list %s %s", path.c_str(), why.c_str());
        return qroHardwarePciList();
    }
    return qroHardwarePciList(std::move(listing));
}

bool qroHardwarePciList::holdsFunction(std::string_view listing) {
    bool found = false;
    eachLine(listing, 0, listing.size(), [&](std::string_view line, size_t, size_t) {
        found = isHeader(line);
        // The walk has to stop at the first header, because the next line would overwrite found.
        return !found;
    });
    return found;
}

std::string qroHardwarePciList::field(const std::string& pciAddress, const std::string& field) const {
    std::string address;
    if (!qroUtils::isValidPciAddress(pciAddress, &address))
        return "";
    auto block = blocks.find(address);
    if (block == blocks.end())
        return "";
    const std::string key = field + ":";
    std::string value;
    eachLine(text, block->second.first, block->second.second, [&](std::string_view line, size_t, size_t) {
        // The name must open the line, so "Vendor ID:" does not pick up a "SubVendor ID:" line.
        // The range begins at the header's own newline, which gives one empty line first that
        // matches no key.
        if (line.compare(0, key.size(), key) != 0)
            return true;
        std::string_view rest = trimmed(line.substr(key.size()));
        value = std::string(rest.substr(0, rest.find_first_of(" \t")));
        // The first line with the name decides, even when its value is empty.
        return false;
    });
    return value;
}

std::tuple<std::string, std::string> qroHardwarePciList::idPair(const std::string& pciAddress,
                                                               bool subsystem) const {
    const char* firstName = subsystem ? "subVendorId" : "vendorId";
    const char* secondName = subsystem ? "subDeviceId" : "deviceId";
    // An id is "0x" and four characters; anything else counts as not found.
    auto id = [&](const char* name) {
        std::string value = field(pciAddress, name);
        // The length test comes first so that the loop can index up to 5. A longer word is cut to
        // six characters: "0x8086ab" gives "0x8086".
        bool shaped = value.size() >= 6 && value.compare(0, 2, "0x") == 0;
        for (size_t i = 2; shaped && i < 6; ++i)
            shaped = isalnum(static_cast<unsigned char>(value[i])) != 0;
        return shaped ? value.substr(0, 6) : std::string();
    };
    std::string first = id(subsystem ? "SubVendor ID" : "Vendor ID");
    std::string second = id(subsystem ? "SubDevice ID" : "Device ID");
    // A missing id is only logged; the other one is still returned, so callers must test each for
    // empty.
    if (first.empty())
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Cound not fetch %s for %s", firstName,
                     pciAddress.c_str());
    if (second.empty())
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Cound not fetch %s for %s", secondName,
                     pciAddress.c_str());
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "%s = %s, %s = %s", firstName, first.c_str(), secondName,
                 second.c_str());
    return std::make_tuple(first, second);
}
