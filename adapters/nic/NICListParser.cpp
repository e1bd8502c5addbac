/*
 * Splits text lines into blank-separated runs and builds the interface table from them. One
 * scanner, forEachRun, serves both public calls: tokens keeps each run as its own string, while
 * parseList goes through rowFields, which folds the surplus runs into the last field. No state is
 * kept between calls.
 */
#include "adapters/nic/NICListParser.h"

#include <cctype>

namespace {

// Calls take(start, length) for each maximal run of non-blank characters.
template <typename Take>
void forEachRun(const std::string& line, Take take) {
    size_t at = 0;
    const size_t size = line.size();
    while (at < size) {
        // The cast matters: isspace is undefined for negative values, which a plain char above 127
        // can be.
        while (at < size && isspace(static_cast<unsigned char>(line[at])))
            ++at;
        size_t start = at;
        while (at < size && !isspace(static_cast<unsigned char>(line[at])))
            ++at;
        // After trailing blanks the scan stops at the end with an empty run, which must not be
        // reported.
        if (at > start)
            take(start, at - start);
    }
}

// The fields of one line, each made once: the first nine runs, then the
// rest's runs joined with single blanks.
std::vector<std::string> rowFields(const std::string& line) {
    std::vector<std::string> fields;
    forEachRun(line, [&](size_t start, size_t length) {
        // A line of twelve runs gives ten fields, the last holding runs 10 to 12; a line of nine
        // runs gives nine and is rejected by parseList.
        if (fields.size() < NICListParser::ROW_FIELDS) {
            if (fields.empty())
                fields.reserve(NICListParser::ROW_FIELDS);
            fields.emplace_back(line, start, length);
        } else {
            fields.back() += ' ';
            fields.back().append(line, start, length);
        }
    });
    return fields;
}

} // namespace

std::vector<std::string> NICListParser::tokens(const std::string& line) {
    std::vector<std::string> out;
    forEachRun(line, [&](size_t start, size_t length) { out.emplace_back(line, start, length); });
    return out;
}

NICListParser::Result NICListParser::parseList(std::istream& in,
                                               std::vector<std::vector<std::string>>& rows) {
    rows.clear();
    std::string line;
    if (!std::getline(in, line) || line.find("Name") == std::string::npos)
        return LIST_NO_HEADER;
    // The result needs no check: if the input ends here, the loop below does not run and the list
    // is valid with no rows.
    std::getline(in, line);  // the dashes under the header
    while (std::getline(in, line)) {
        std::vector<std::string> fields = rowFields(line);
        if (fields.empty())
            continue;
        if (fields.size() < ROW_FIELDS)
            return LIST_SHORT_ROW;
        rows.push_back(std::move(fields));
    }
    return LIST_OK;
}
