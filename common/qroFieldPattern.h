#pragma once
// One field of a 'Key: value' search line (qroUtils::parseEsxiCommandOutputAsCsv)
// picked out by a POSIX extended regular expression that is compiled once:
// the value is the text after the match's first ':' and one blank.

#include <regex.h>

#include <cstddef>
#include <string>
#include <utility>

class qroFieldPattern {
public:
    explicit qroFieldPattern(const std::string& pattern);
    // The same as the pattern key + "\\S+" (width 0) or key + "[A-Za-z0-9]{width}",
    // found by a plain scan: no matcher state tables grow with use.
    qroFieldPattern(std::string key, size_t width);
    ~qroFieldPattern();
    qroFieldPattern(const qroFieldPattern&) = delete;
    qroFieldPattern& operator=(const qroFieldPattern&) = delete;

    // Empty when the pattern does not compile or does not match.
    std::string valueIn(const std::string& text) const;

private:
    int scan(const std::string& text, regmatch_t& match) const;

    regex_t regex_{};
    bool compiled_ = false;
    std::string key_;
    size_t width_ = 0;
};
