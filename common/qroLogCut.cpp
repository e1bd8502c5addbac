/*
 * The first line of a kind goes straight to the log and later ones are only counted under that
 * kind. The destructor then turns each count above zero into one closing line, at the level last
 * stored for the kind.
 */
#include "common/qroLogCut.h"

qroLogCut::~qroLogCut() {
    for (const auto& kind : cut_) {
        if (kind.second.count == 0)
            continue;
        if (kind.second.debug)
            qrolog::line(qrolog::Level::Debug, module_, __LINE__,
                         "%lu more debug lines of this pass about %s were left out",
                         kind.second.count, kind.first.c_str());
        else
            qrolog::line(qrolog::Level::Warning, module_, __LINE__,
                         "%lu more warnings of this pass about %s were left out",
                         kind.second.count, kind.first.c_str());
    }
}

void qroLogCut::warn(const std::string& kind, int where, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsay(qrolog::Level::Warning, kind, where, format, args);
    va_end(args);
}

void qroLogCut::vsay(qrolog::Level level, const std::string& kind, int where, const char* format,
                     va_list args) {
    // try_emplace inserts only when the kind is new, so its flag tells first from repeat: five
    // warnings of one kind give one written line and a closing count of 4.
    const auto entry = cut_.try_emplace(kind);
    Cut& cut = entry.first->second;
    cut.debug = level == qrolog::Level::Debug;
    if (!entry.second) {
        ++cut.count;
        return;
    }
    qrolog::vline(level, module_, where, format, args);
}
