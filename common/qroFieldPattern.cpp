#include "common/qroFieldPattern.h"

#include "common/qroLogLine.h"

namespace {

const char* const MODULE = "QRO_UTILS";

} // namespace

qroFieldPattern::qroFieldPattern(const std::string& pattern) {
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
    if (compiled_)
        regfree(&regex_);
}

std::string qroFieldPattern::valueIn(const std::string& text) const {
    if (!compiled_)
        return "";
    regmatch_t match[1];
    const int code = regexec(&regex_, text.c_str(), 1, match, 0);
    if (code != 0) {
        if (qrolog::enabled(qrolog::Level::Debug)) {
            char why[256];
            regerror(code, &regex_, why, sizeof why);
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Error detecting valueType : %s", why);
        }
        return "";
    }
    if (match[0].rm_so < 0 || match[0].rm_eo <= match[0].rm_so) {
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "Issue in identifying details from localcli output : %s", text.c_str());
        return "";
    }
    const size_t start = static_cast<size_t>(match[0].rm_so);
    const size_t length = static_cast<size_t>(match[0].rm_eo - match[0].rm_so);
    // The value follows the field name's colon and one blank.
    const size_t colon = text.find(':', start);
    if (colon == std::string::npos || colon + 2 > start + length)
        return "";
    return text.substr(colon + 2, start + length - colon - 2);
}
