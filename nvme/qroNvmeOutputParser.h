#pragma once
// Pure reading of the NVMe commands' output lines (as
// qroUtils::outputLines cuts them, views into the output): which names may go
// into a command line, which lines and words count, and the SMART rules.
// No commands, no logging of its own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nvme/qroNvmeSmartInfo.h"

class qroNvmeOutputParser {
public:
    using Lines = std::vector<std::string_view>;

    // Names that the commands may carry: an adapter "vmhba" and digits only; a
    // namespace of letters, digits and "._:-", not starting with '-' (grep
    // would take it for an option).
    static bool isSafeAdapterName(const std::string& name);
    static bool isSafeNamespaceName(const std::string& name);

    // The text with every byte that is not printable ASCII written as \xNN,
    // cut to at most limit bytes of the original (then ending in "...").
    static std::string printable(const std::string& text, size_t limit = 200);

    // Adapter listing: the first word of every line (as awk's $1) that holds
    // "vmhba" names one adapter; unsafe ones go to refused instead, and a
    // name listed again goes to repeated (the first stays).
    static void adapterNames(const Lines& lines, std::vector<std::string>& names,
                             std::vector<std::string>& refused,
                             std::vector<std::string>& repeated);

    // The adapter listing's heading: a line whose first word is "HBA".
    static bool hasAdapterHeading(const Lines& lines);

    // Namespace listing: heading and dash lines are skipped, every other line
    // is one namespace whose third word is its device name; short lines add
    // their first word (or "") to missing, and a name listed again goes to
    // repeated (the first stays) and is no further namespace. Returns the
    // number of namespace lines.
    static int namespaceNames(const Lines& lines, std::vector<std::string>& names,
                              std::vector<std::string>& missing,
                              std::vector<std::string>& repeated);

    // Capacity listing: the words of the rows whose first word is exactly name.
    static std::vector<std::string> capacityRowWords(const Lines& lines, const std::string& name);
    // Bytes of a namespace from its row words: third word block size, fourth
    // block count. False (bytes 0) when they are missing, negative or their
    // product does not fit.
    static bool namespaceBytes(const std::vector<std::string>& words, int64_t& bytes);

    // Hardware PCI list output (the whole list or any excerpt): the lines of
    // the adapter's own block up to and including its "VMkernel Name:
    // <adapter>" line, views into output; empty when no such line.
    static Lines pciBlockOfAdapter(std::string_view output, const std::string& adapter);

    // Decimal read as by stream extraction; 0 when the word does not start
    // with a number (or the number does not fit).
    static int64_t readInt64(const std::string& word);
    static int32_t readInt32(const std::string& word);
    // "true" in any letter case.
    static bool isTrueWord(const std::string& word);

    // Flags, counters, state and health from the seven SMART value words (ids
    // 0 to 6; an empty word is a missing line). With none of the five flag
    // lines present the log was not read: state and health Unknown.
    static void fillSmartValues(const std::vector<std::string>& values, qroNvmeSmartInfo& smart);
};
