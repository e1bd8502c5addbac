#pragma once
// Reader of the host's Ethernet interface list ("localcli network nic list"):
// a header line holding "Name", a dashes line, then one line per interface
// whose first nine blank-separated fields are fields 1 to 9 and whose rest
// (the free-text description) is field 10, joined with single blanks.

#include <istream>
#include <string>
#include <vector>

class NICListParser {
public:
    enum Result {
        LIST_OK = 0,
        LIST_NO_HEADER,  // line 1 does not hold "Name"
        LIST_SHORT_ROW,  // a data line with fewer than 10 fields
    };

    static constexpr size_t ROW_FIELDS = 10;

    // Rows of the list in line order; rows is emptied first. A line without
    // any field is skipped; any other short line rejects the whole list
    // (rows then holds what came before it).
    static Result parseList(std::istream& in, std::vector<std::vector<std::string>>& rows);

    // The maximal runs of non-blank characters of a line.
    static std::vector<std::string> tokens(const std::string& line);
};
