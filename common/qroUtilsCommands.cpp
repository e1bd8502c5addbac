// Host commands, their 'Key: value' output as one search line, and the
// lookups built on them.

#include "common/qroUtils.h"

#include "common/qroFieldPattern.h"
#include "common/qroHardwarePciList.h"
#include "common/qroHost.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Runs host shell commands through qroHost::run and turns what they print into whole texts, lines,
// one searchable "Key: value" line or single values. The text form is the base: nextOutputLine
// cuts it, outputLines collects the cuts as views, and the vector form copies those views into
// strings. PCI look-ups go to the saved hardware PCI list instead of starting a command here. The
// two validators decide which outside text may enter a command line, so they have to run before
// the line is built. Nothing is kept between calls; results are returned or written to the
// caller's arguments.
const size_t READ_BUFFER = 2048;

void regexError(int code, const regex_t& regex, char (&text)[256]) {
    regerror(code, &regex, text, sizeof text);
}

// Which names a directory listing takes, and where it puts them.
enum class Listing { All, InfiniBand, Pci, NvmeNameSpaces };

// Shared body of the four directory listings. The result is scandir's count, which includes "."
// and ".." and the names the filter drops, so an empty directory gives 2 while nothing is added to
// names.
int listDirectory(const std::string& directory, Listing kind, const std::string& prefix,
                  std::list<std::string>& names) {
    // A relative path is taken from the root: "sys/class" becomes "/sys/class", and an empty one
    // becomes "/".
    std::string path = !directory.empty() && directory[0] == '/' ? directory : "/" + directory;
    // A directory that is itself a symbolic link is not followed and counts as empty, except for
    // the name space listing, which skips this test.
    if (kind != Listing::NvmeNameSpaces) {
        struct stat info;
        if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            return 0;
        }
    }
    struct dirent** entries = nullptr;
    int count = scandir(path.c_str(), &entries, nullptr, alphasort);
    if (count < 0) {
        return -1;
    }
    // Walking the sorted entries backwards while pushing to the front leaves the new names in
    // ascending order, ahead of what the list already held. The name space case pushes to the
    // back, so its names come out in descending order after the existing ones.
    for (int i = count - 1; i >= 0; --i) {
        std::string name = entries[i]->d_name;
        // scandir allocates each entry and the array separately; the name was copied above, so the
        // entry can go before the filters run.
        free(entries[i]);
        if (name == "." || name == "..") {
            continue;
        }
        switch (kind) {
            case Listing::All:
                names.push_front(name);
                break;
            case Listing::InfiniBand:
                if (name.find("ib") != std::string::npos) {
                    names.push_front(name);
                }
                break;
            case Listing::Pci:
                if (name.compare(0, 2, "00") == 0) {
                    names.push_front(name);
                }
                break;
            case Listing::NvmeNameSpaces:
                // An empty prefix matches every name.
                if (name.compare(0, prefix.size(), prefix) == 0) {
                    names.push_back(name);
                }
                break;
        }
    }
    free(entries);
    return count;
}

}  // namespace

std::vector<std::string> qroUtils::executeCliCommandAndFetchOutput(std::string command, int* status) {
    // The views made from text point into it, so it must live until the strings have been copied
    // out for the return.
    const std::string text = executeCliCommandAndFetchText(std::move(command), status);
    const std::vector<std::string_view> lines = outputLines(text);
    return std::vector<std::string>(lines.begin(), lines.end());
}

std::string qroUtils::executeCliCommandAndFetchText(std::string command, int* status) {
    logLine(LOG_DEBUG_LINE, __LINE__, "The command is %s", command.c_str());
    std::string text;
    int result = qroHost::run(command, text);
    if (status != nullptr) {
        *status = result;
    }
    // Only a negative result means that there is no output. A command that ran and exited with an
    // error keeps its text, so callers that care must look at status.
    if (result < 0) {
        logLine(LOG_DEBUG_LINE, __LINE__, "popen() failed! : %s", strerror(errno));
        text.clear();
    }
    return text;
}

std::string_view qroUtils::nextOutputLine(std::string_view text, size_t& at) {
    // As fgets into a READ_BUFFER-byte buffer would cut it: at each newline,
    // and every READ_BUFFER - 1 characters of a longer line.
    size_t newline = text.find('\n', at);
    size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    // A line of 3000 characters plus its newline is returned as 2047 characters and then 954, the
    // last piece carrying the newline.
    if (end - at > READ_BUFFER - 1) {
        end = at + READ_BUFFER - 1;
    }
    std::string_view line = text.substr(at, end - at);
    at = end;
    return line;
}

std::vector<std::string_view> qroUtils::outputLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t at = 0;
    // Each call moves at forward by at least one character, so the loop ends; an empty text gives
    // no elements.
    while (at < text.size()) {
        lines.push_back(nextOutputLine(text, at));
    }
    return lines;
}

std::string qroUtils::parseEsxiCommandOutputAsCsv(std::vector<std::string> lines) {
    return parseEsxiCommandOutputAsCsv(std::vector<std::string_view>(lines.begin(), lines.end()));
}

// "  Vendor ID: 0x1234 \n" is trimmed to "Vendor ID: 0x1234", split after the colon at 9, and
// appended as " ,Vendor ID: 0x1234". The leading " ," marks where each field starts.
std::string qroUtils::parseEsxiCommandOutputAsCsv(const std::vector<std::string_view>& lines) {
    std::string csv;
    std::string trimmed;
    std::string value;
    for (std::string_view line : lines) {
        trimLeadingTrailingSpaces(std::string(line), trimmed);
        // Only the first colon splits, so a value with colons of its own, as in "Address:
        // 0000:3b:00.0", stays whole. Without a colon restAt is 0 and the whole line becomes a
        // value with no key.
        size_t colon = trimmed.find(':');
        size_t restAt = colon == std::string::npos ? 0 : colon + 1;
        trimLeadingTrailingSpaces(trimmed.substr(restAt), value);
        csv += " ,";
        csv.append(trimmed, 0, restAt);
        csv += ' ';
        csv += value;
    }
    return csv;
}

std::string qroUtils::getValueByRegexFromLocalcli(std::string text, std::string pattern) {
    return qroFieldPattern(pattern).valueIn(text);
}

bool qroUtils::executeRegexExpAndFetchOutput(std::string text, std::string pattern, regex_t& regex,
                                             regmatch_t* matches, int matchCount) {
    // Without an array, or with a negative count, the pattern is still matched but no positions
    // are reported.
    if (matches == nullptr || matchCount < 0) {
        matchCount = 0;
    }
    if (matchCount > 0) {
        // Cleared before the compile, so a pattern that does not compile leaves zeros and not the
        // caller's old positions.
        memset(matches, 0, sizeof(regmatch_t) * static_cast<size_t>(matchCount));
    }
    char errorText[256];
    int code = regcomp(&regex, pattern.c_str(), REG_EXTENDED);
    if (code != 0) {
        regexError(code, regex, errorText);
        logLine(LOG_DEBUG_LINE, __LINE__, "Error Compiling Regex, Return Value: %d, Error Info: %s",
                code, errorText);
        return false;
    }
    code = regexec(&regex, text.c_str(), static_cast<size_t>(matchCount),
                   matchCount > 0 ? matches : nullptr, 0);
    if (code == 0) {
        logLine(LOG_DEBUG_LINE, __LINE__, "Regex execution is successful");
        return true;
    }
    // No match returns false just as a failed compile does, but regex is compiled by now and
    // remains the caller's to free.
    regexError(code, regex, errorText);
    logLine(LOG_DEBUG_LINE, __LINE__, "Error detecting match : %s", errorText);
    return false;
}

bool qroUtils::isValidPciAddress(const std::string& address, std::string* lowered) {
    // dddd:bb:ss.f in hexadecimal, function 0 to 7
    static const char shape[] = "xxxx:xx:xx.f";
    // sizeof counts the terminating zero, so the required length is 12.
    if (address.size() != sizeof shape - 1) {
        return false;
    }
    std::string lower = address;
    for (size_t i = 0; i < lower.size(); ++i) {
        char c = lower[i];
        // Lowering comes before the checks, which therefore test for 'a' to 'f' alone:
        // "0000:3B:00.0" passes and is handed back as "0000:3b:00.0".
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
            lower[i] = c;
        }
        switch (shape[i]) {
            case 'x':
                if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
                break;
            // In the shape 'f' stands for the function digit, not for a hexadecimal one.
            case 'f':
                if (c < '0' || c > '7') return false;
                break;
            default:
                if (c != shape[i]) return false;
                break;
        }
    }
    // Written only after the whole text has passed; a rejected address leaves the caller's string
    // as it was.
    if (lowered != nullptr) {
        *lowered = lower;
    }
    return true;
}

// The allowed set has no blank, quote or shell operator, which is what lets getPCIString put the
// name between single quotes in its command.
bool qroUtils::isValidAdapterName(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '.' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::string qroUtils::getHardwarePciField(const std::string& pciAddress, const std::string& field) {
    // A malformed address is answered with an empty text before the saved list is consulted.
    if (!isValidPciAddress(pciAddress)) {
        return "";
    }
    return qroHardwarePciList::saved().field(pciAddress, field);
}

std::tuple<std::string, std::string> qroUtils::getHardwarePciIdPair(const std::string& pciAddress,
                                                                    bool subsystem) {
    return qroHardwarePciList::saved().idPair(pciAddress, subsystem);
}

std::tuple<std::string, std::string> qroUtils::get_vendor_device(std::string pciAddress) {
    return getHardwarePciIdPair(pciAddress, false);
}

std::tuple<std::string, std::string> qroUtils::get_subvendor_subdevice(std::string pciAddress) {
    return getHardwarePciIdPair(pciAddress, true);
}

int qroUtils::getPCIString(std::string adapterName, std::string& pciString) {
    // A rejected name returns 1 with pciString unchanged, as does a listing without parentheses,
    // so callers must look at the text to know whether something was found.
    if (!isValidAdapterName(adapterName)) {
        logLine(LOG_DEBUG_LINE, __LINE__, "Invalid adapter name [%s]; no PCI string looked up.",
                adapterName.c_str());
        return 1;
    }
    std::string output;
    if (qroHost::run("localcli storage core adapter list | grep -i '" + adapterName + "'", output) < 0) {
        logLine(LOG_ERROR_LINE, __LINE__, "Error occurred in identifying PCI string.");
        return -1;
    }
    // With "(ab)" open is 0 and close is 3, so two characters from position 1 are taken.
    size_t open = output.find('(');
    size_t close = output.find(')');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        pciString = output.substr(open + 1, close - open - 1);
    }
    return 1;
}

int qroUtils::dirList(const std::string& directory, std::list<std::string>& names) {
    return listDirectory(directory, Listing::All, "", names);
}

int qroUtils::dirListIB(const std::string& directory, std::list<std::string>& names) {
    return listDirectory(directory, Listing::InfiniBand, "", names);
}

int qroUtils::dirPciList(const std::string& directory, std::list<std::string>& names) {
    return listDirectory(directory, Listing::Pci, "", names);
}

int qroUtils::dirListNvmeNameSpaces(const std::string& directory, std::string prefix,
                                    std::list<std::string>& names) {
    return listDirectory(directory, Listing::NvmeNameSpaces, prefix, names);
}
