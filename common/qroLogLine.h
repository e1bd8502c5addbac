/*
 * Formatted log lines reach the shared Logger through two layers: line packs its arguments into a
 * va_list, and vline checks the level, formats the text and picks the Logger method for it. Code
 * that already holds a va_list calls vline directly.
 */
#pragma once
// One formatted log line for a module tag: the level is tested before the
// message is formatted into the usual 4096-byte buffer.

#include <cstdarg>
#include <cstdio>

#include "common/Logger.h"

namespace qrolog {

enum class Level { Error, Warning, Info, Debug };

// A lower Logger level lets more through: at 3, errors and warnings pass while info does not.
// Debug lines pass below 2, or at any level when the separate debug level is 1.
inline bool enabled(Level level) {
    CPlusPlusLogging::Logger* logger = CPlusPlusLogging::Logger::getInstance();
    switch (level) {
    case Level::Error: return logger->getLoglevel() < 5;
    case Level::Warning: return logger->getLoglevel() < 4;
    case Level::Info: return logger->getLoglevel() < 3;
    case Level::Debug: return logger->getDebugLoglevel() == 1 || logger->getLoglevel() < 2;
    }
    return false;
}

__attribute__((format(printf, 4, 0))) inline void vline(Level level, const char* module, int where,
                                                        const char* format, va_list args) {
    if (!enabled(level))
        return;
    char buffer[4096];
    // Longer text is cut to 4095 characters, and the terminator is always written.
    vsnprintf(buffer, sizeof buffer, format, args);
    CPlusPlusLogging::Logger* logger = CPlusPlusLogging::Logger::getInstance();
    switch (level) {
    case Level::Error: logger->error(buffer, module, where); break;
    case Level::Warning: logger->warning(buffer, module, where); break;
    case Level::Info: logger->info(buffer, module, where); break;
    case Level::Debug: logger->debug(buffer, module, where); break;
    }
}

__attribute__((format(printf, 4, 5))) inline void line(Level level, const char* module, int where,
                                                       const char* format, ...) {
    va_list args;
    va_start(args, format);
    vline(level, module, where, format, args);
    va_end(args);
}

} // namespace qrolog
