/*
 * Turns command output into names, sizes and health values by plain text rules, without keeping
 * state between calls. The listing readers sort each line into accepted, refused, missing or
 * repeated, so the caller can report what was left out. Numbers go through one reader that gives 0
 * for unreadable text, and the SMART rules at the end rank the flags into one state and health.
 * Results of type Lines point into the output text, which must outlive them.
 */
#include "nvme/qroNvmeOutputParser.h"

#include <cctype>
#include <set>
#include <sstream>
#include <strings.h>

#include "common/qroUtils.h"

namespace {

// Splits at any run of white space; a blank line gives no words.
std::vector<std::string> wordsOf(std::string_view line) {
    std::istringstream in{std::string(line)};
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// The first word of a line, as awk's $1; empty for a blank line.
std::string_view firstWord(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::string_view();
    // When the word reaches the end of the line the search gives npos; the length is then larger
    // than what is left, and substr cuts it to the line's end.
    return line.substr(first, line.find_first_of(" \t\r\n", first) - first);
}

bool isIndented(std::string_view line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

std::string_view trimmed(std::string_view text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return std::string_view();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A "VMkernel Name: <adapter>" line, the name its whole value.
bool namesAdapter(std::string_view text, const std::string& adapter) {
    // A cheap test that drops most lines before the exact comparison below.
    if (text.find("VMkernel Name") == std::string_view::npos)
        return false;
    const std::string_view line = trimmed(text);
    const size_t colon = line.find(':');
    // Label and value must both match in full, so a search for vmhba1 does not stop at the line of
    // vmhba10.
    return colon != std::string_view::npos && line.compare(0, colon, "VMkernel Name") == 0 &&
           trimmed(line.substr(colon + 1)) == adapter;
}

template <typename T>
T readNumber(const std::string& word) {
    std::istringstream in(word);
    T value = 0;
    // Extraction also fails on overflow, where the stream would leave the type's limit in value; 0
    // is returned instead. Text after the digits is ignored: "12%" reads as 12.
    if (!(in >> value))
        return 0;
    return value;
}

} // namespace

bool qroNvmeOutputParser::isSafeAdapterName(const std::string& name) {
    // At least one digit must follow the prefix: "vmhba" alone is refused, "vmhba64" passes and
    // "vmhba1:2" fails in the loop.
    if (name.size() <= 5 || name.compare(0, 5, "vmhba") != 0)
        return false;
    for (size_t i = 5; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

bool qroNvmeOutputParser::isSafeNamespaceName(const std::string& name) {
    if (name.empty() || name[0] == '-')
        return false;
    for (char c : name) {
        // The ranges are spelled out so that the answer does not depend on the locale.
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == ':' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// The limit counts bytes read, not written: an escaped byte takes four characters, so the result
// can be up to four times the limit plus the dots.
std::string qroNvmeOutputParser::printable(const std::string& text, size_t limit) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    const size_t end = text.size() < limit ? text.size() : limit;
    out.reserve(end);
    for (size_t i = 0; i < end; ++i) {
        // The unsigned type matters: a negative char would index hex out of its range below. A tab
        // becomes \x09, and the backslash itself becomes \x5C so that it cannot be mistaken for
        // the start of an escape.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    if (end < text.size())
        out += "...";
    return out;
}

void qroNvmeOutputParser::adapterNames(const Lines& lines, std::vector<std::string>& names,
                                       std::vector<std::string>& refused,
                                       std::vector<std::string>& repeated) {
    // Starts with the names already in the list, so a name from an earlier call counts as repeated
    // too.
    std::set<std::string> seen(names.begin(), names.end());
    for (std::string_view line : lines) {
        std::string name(firstWord(line));
        // Searches the whole word, not just its start: a word such as "xvmhba1" gets past this
        // line and ends up in refused rather than being dropped silently.
        if (name.find("vmhba") == std::string::npos)
            continue;
        if (!isSafeAdapterName(name))
            refused.push_back(name);
        else if (!seen.insert(name).second)
            repeated.push_back(name);
        else
            names.push_back(name);
    }
}

bool qroNvmeOutputParser::hasAdapterHeading(const Lines& lines) {
    for (std::string_view line : lines)
        if (firstWord(line) == "HBA")
            return true;
    return false;
}

int qroNvmeOutputParser::namespaceNames(const Lines& lines, std::vector<std::string>& names,
                                        std::vector<std::string>& missing,
                                        std::vector<std::string>& repeated) {
    std::set<std::string> seen(names.begin(), names.end());
    int count = 0;
    for (std::string_view line : lines) {
        if (line.find("-----") != std::string_view::npos ||
            line.find("Namespace ID") != std::string_view::npos)
            continue;
        std::vector<std::string> words = wordsOf(line);
        // A short line still counts as a namespace, though it has no name to give. The return
        // value is therefore the names added plus the missing entries added, and can be larger
        // than the number of names.
        if (words.size() < 3) {
            missing.push_back(words.empty() ? std::string() : words[0]);
        } else if (!seen.insert(words[2]).second) {
            // Its bytes are in the sum already.
            repeated.push_back(words[2]);
            continue;
        } else {
            names.push_back(words[2]);
        }
        ++count;
    }
    return count;
}

// The words of several matching rows are joined in order, so positions 2 and 3, which
// namespaceBytes reads, belong to the first such row.
std::vector<std::string> qroNvmeOutputParser::capacityRowWords(const Lines& lines,
                                                               const std::string& name) {
    std::vector<std::string> found;
    for (std::string_view line : lines) {
        // Only the rows that start with the name are split into words.
        const size_t first = line.find_first_not_of(" \t\n\v\f\r");
        if (first == std::string_view::npos || line.compare(first, name.size(), name) != 0)
            continue;
        std::vector<std::string> words = wordsOf(line);
        // The test above accepts a longer name with the same start; for "disk1" the row of
        // "disk10" is dropped here.
        if (!words.empty() && words[0] == name)
            found.insert(found.end(), words.begin(), words.end());
    }
    return found;
}

// With 512 as the third word and 3907029168 as the fourth, the result is 2000398934016 bytes.
bool qroNvmeOutputParser::namespaceBytes(const std::vector<std::string>& words, int64_t& bytes) {
    bytes = 0;
    if (words.size() < 4)
        return false;
    int64_t blockSize = readInt32(words[2]);
    int64_t blockCount = readInt64(words[3]);
    if (blockSize < 0 || blockCount < 0)
        return false;
    int64_t product = 0;
    // The builtin returns true when the product does not fit in 64 bits; bytes then keeps the 0
    // set at the start.
    if (__builtin_mul_overflow(blockSize, blockCount, &product))
        return false;
    bytes = product;
    return true;
}

// With the blocks of vmhba1 and vmhba2 in the output and vmhba2 asked for, the lines of vmhba1 are
// collected first, its name line included, then cleared at the next address line, and the second
// run is returned.
qroNvmeOutputParser::Lines qroNvmeOutputParser::pciBlockOfAdapter(std::string_view output,
                                                                   const std::string& adapter) {
    // A block's field lines are indented and follow its unindented address
    // line; a blank line, a grep separator or the address line ends the run,
    // so nothing of the block before is taken. Only the run of field lines
    // read so far is held, not the whole list.
    Lines block;
    size_t at = 0;
    while (at < output.size()) {
        // Moves at past the line it returns, which is what ends the loop.
        const std::string_view line = qroUtils::nextOutputLine(output, at);
        if (namesAdapter(line, adapter)) {
            block.push_back(line);
            return block;
        }
        if (isIndented(line) && !trimmed(line).empty())
            block.push_back(line);
        else
            block.clear();
    }
    return {};
}

int64_t qroNvmeOutputParser::readInt64(const std::string& word) {
    return readNumber<long long>(word);
}

int32_t qroNvmeOutputParser::readInt32(const std::string& word) { return readNumber<int>(word); }

bool qroNvmeOutputParser::isTrueWord(const std::string& word) {
    return strcasecmp(word.c_str(), "true") == 0;
}

// The position in values decides the meaning: 0 to 4 are the warning flags, 5 is the percentage
// used and 6 the power-on hours.
void qroNvmeOutputParser::fillSmartValues(const std::vector<std::string>& values,
                                          qroNvmeSmartInfo& smart) {
    // A list shorter than seven words is allowed; an absent position reads as an empty word, thus
    // as a flag not set or a counter of 0.
    auto word = [&values](size_t id) { return id < values.size() ? values[id] : std::string(); };
    smart.availableSpareBelowThreshold = isTrueWord(word(0));
    smart.temperatureWarning = isTrueWord(word(1));
    smart.reliabilityDegraded = isTrueWord(word(2));
    smart.readOnlyMode = isTrueWord(word(3));
    smart.volatileMemoryBackupFailed = isTrueWord(word(4));
    smart.percentageUsed = readInt64(word(5));
    smart.powerOnHours = readInt64(word(6));

    // Tells five flags that say "false" from no flags at all, since both leave every flag unset.
    // One flag word is enough to count as read; the two counters do not matter here.
    bool read = false;
    for (size_t id = 0; id < 5; ++id)
        read = read || !word(id).empty();
    if (!read) {
        smart.status.state = QRO_STATE_UNKNOWN;
        smart.status.health = QRO_HEALTH_UNKNOWN;
    } else if (smart.readOnlyMode || smart.volatileMemoryBackupFailed) {
        // Tested before the warning flags so that the worse result wins: read-only mode together
        // with a temperature warning is failed and critical.
        smart.status.state = QRO_STATE_FAILED;
        smart.status.health = QRO_HEALTH_CRITICAL;
    } else if (smart.availableSpareBelowThreshold || smart.temperatureWarning ||
               smart.reliabilityDegraded) {
        smart.status.state = QRO_STATE_DEGRADED;
        smart.status.health = QRO_HEALTH_WARNING;
    } else {
        smart.status.state = QRO_STATE_RUNNING;
        smart.status.health = QRO_HEALTH_OK;
    }
}
