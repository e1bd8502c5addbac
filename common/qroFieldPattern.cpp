/*
 * Finds one field in a search line, either with a compiled regular expression or with a plain scan
 * for a literal key. A non-empty key_ selects the scan; the object then never compiles regex_, so
 * compiled_ stays false. Both ways report the match as the same offset pair and code, which lets
 * valueIn cut the value out identically.
 */
#include "common/qroFieldPattern.h"

#include "common/qroLogLine.h"

namespace {

const char* const MODULE = "QRO_UTILS";

} // namespace

qroFieldPattern::qroFieldPattern(const std::string& pattern) {
    // REG_NOSUB must stay out of the flags, since valueIn needs the offsets of the match.
    const int code = regcomp(&regex_, pattern.c_str(), REG_EXTENDED);
    compiled_ = code == 0;
    if (!compiled_) {
        char why[256];
        regerror(code, &regex_, why, sizeof why);
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "Error Compiling Regex, Return Value: %d, Error Info: %s", code, why);
    }
}

qroFieldPattern::~qroFieldPattern() {
    // regfree may only follow a successful regcomp; a scanning object or a failed pattern has
    // nothing to free.
    if (compiled_)
        regfree(&regex_);
}

std::string qroFieldPattern::valueIn(const std::string& text) const {
    if (!compiled_ && key_.empty())
        return "";
    regmatch_t match[1] = {};
    const int code = key_.empty() ? regexec(&regex_, text.c_str(), 1, match, 0) : scan(text, *match);
    if (code != 0) {
        if (qrolog::enabled(qrolog::Level::Debug)) {
            char why[256];
            regerror(code, &regex_, why, sizeof why);
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Error detecting valueType : %s", why);
        }
        return "";
    }
    // A pattern that can match nothing, such as "x*", succeeds with equal offsets and ends here.
    if (match[0].rm_so < 0 || match[0].rm_eo <= match[0].rm_so) {
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "Issue in identifying details from localcli output : %s", text.c_str());
        return "";
    }
    const size_t start = static_cast<size_t>(match[0].rm_so);
    const size_t length = static_cast<size_t>(match[0].rm_eo - match[0].rm_so);
    // The value follows the field name's colon and one blank.
    const size_t colon = text.find(':', start);
    // Rejects a colon found beyond the match. For "Slot: 12" matched at 0 to 8 the colon is at 4,
    // so the value starts at 6 and is 8 - 4 - 2 = 2 characters long.
    if (colon == std::string::npos || colon + 2 > start + length)
        return "";
    return text.substr(colon + 2, start + length - colon - 2);
}

namespace {

// \S and [A-Za-z0-9] as regcomp reads them in the C locale.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

qroFieldPattern::qroFieldPattern(std::string key, size_t width) : key_(std::move(key)), width_(width) {}

int qroFieldPattern::scan(const std::string& text, regmatch_t& match) const {
    // The leftmost match, in the text up to its first NUL as regexec reads it.
    size_t size = text.find('\0');
    if (size == std::string::npos)
        size = text.size();
    // A key without an acceptable value does not end the search; it resumes one character further
    // on, so overlapping occurrences count too.
    for (size_t at = text.find(key_); at != std::string::npos && at + key_.size() <= size;
         at = text.find(key_, at + 1)) {
        const size_t from = at + key_.size();
        size_t end = from;
        if (width_ == 0) {
            while (end < size && !isBlank(text[end]))
                ++end;
            if (end == from)
                continue;
        } else {
            // Stops at width_ characters even if the run goes on: width 4 takes "abcd" from
            // "abcdef", while "abc" is passed over.
            while (end < size && end - from < width_ && isAsciiAlnum(text[end]))
                ++end;
            if (end - from < width_)
                continue;
        }
        match.rm_so = static_cast<regoff_t>(at);
        match.rm_eo = static_cast<regoff_t>(end);
        return 0;
    }
    return REG_NOMATCH;
}
