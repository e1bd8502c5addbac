#include "adapters/nic/NICListParser.h"

#include <cctype>

std::vector<std::string> NICListParser::tokens(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    const size_t size = line.size();
    while (at < size) {
        while (at < size && isspace(static_cast<unsigned char>(line[at])))
            ++at;
        size_t start = at;
        while (at < size && !isspace(static_cast<unsigned char>(line[at])))
            ++at;
        if (at > start)
            out.emplace_back(line, start, at - start);
    }
    return out;
}

NICListParser::Result NICListParser::parseList(std::istream& in,
                                               std::vector<std::vector<std::string>>& rows) {
    rows.clear();
    std::string line;
    if (!std::getline(in, line) || line.find("Name") == std::string::npos)
        return LIST_NO_HEADER;
    std::getline(in, line);  // the dashes under the header
    while (std::getline(in, line)) {
        std::vector<std::string> fields = tokens(line);
        if (fields.empty())
            continue;
        if (fields.size() < ROW_FIELDS)
            return LIST_SHORT_ROW;
        std::string& description = fields[ROW_FIELDS - 1];
        for (size_t i = ROW_FIELDS; i < fields.size(); ++i) {
            description += ' ';
            description += fields[i];
        }
        fields.resize(ROW_FIELDS);
        rows.push_back(std::move(fields));
    }
    return LIST_OK;
}
