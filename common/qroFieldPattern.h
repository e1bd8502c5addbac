#pragma once
// One field of a 'Key: value' search line (qroUtils::parseEsxiCommandOutputAsCsv)
// picked out by a POSIX extended regular expression that is compiled once:
// the value is the text after the match's first ':' and one blank.

#include <regex.h>

#include <string>

class qroFieldPattern {
public:
    explicit qroFieldPattern(const std::string& pattern);
    ~qroFieldPattern();
    qroFieldPattern(const qroFieldPattern&) = delete;
    qroFieldPattern& operator=(const qroFieldPattern&) = delete;

    // Empty when the pattern does not compile or does not match.
    std::string valueIn(const std::string& text) const;

private:
    regex_t regex_;
    bool compiled_ = false;
};
