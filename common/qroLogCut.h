#pragma once
// Warnings (or debug lines) of one pass, such as an NVMe round or a read of
// the HBA library list, cut to the first of each kind; the number left out
// of each kind is written when the pass ends, so a flood of bad input costs
// a few lines of log.

#include <cstdarg>
#include <map>
#include <string>

#include "common/qroLogLine.h"

class qroLogCut {
public:
    explicit qroLogCut(const char* module) : module_(module) {}
    // Writes the counts of the lines that were cut.
    ~qroLogCut();
    qroLogCut(const qroLogCut&) = delete;
    qroLogCut& operator=(const qroLogCut&) = delete;

    // where: the caller's source line.
    void warn(const std::string& kind, int where, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // level: Warning or Debug; a kind keeps the level it was last said at.
    void vsay(qrolog::Level level, const std::string& kind, int where, const char* format,
              va_list args) __attribute__((format(printf, 5, 0)));

private:
    struct Cut {
        bool debug = false;
        unsigned long count = 0;
    };
    const char* module_;
    std::map<std::string, Cut> cut_;  // a kind is here once its first line is written
};
