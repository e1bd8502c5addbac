/*
 * A message takes one of three ways out, tried in order: the installed sink, the file under a host
 * root, or the real system log. Write and setSink share one mutex-guarded sink.
 */
#include "common/qroSyslog.h"

#include "common/qroHost.h"

#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace {
struct SinkState {
    std::mutex mutex;
    qroSyslog::Sink sink;
};
SinkState& state() {
    // Built on first use, so static initialisers of other units can log too.
    static SinkState s;
    return s;
}
} // namespace

void qroSyslog::write(int priority, const std::string& text) {
    {
        SinkState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.sink) {
            // The mutex is held during this call, so a sink must not call write or setSink itself.
            s.sink(priority, text);
            return;
        }
    }
    std::string root = qroHost::root();
    if (!root.empty()) {
        FILE* f = fopen((root + "/var/log/qro.syslog").c_str(), "a");
        if (f) {
            fprintf(f, "<%d> %s%s", priority, text.c_str(),
                    (!text.empty() && text.back() == '\n') ? "" : "\n");
            fclose(f);
        }
        return;
    }
    openlog("qro", 0, LOG_USER);
    ::syslog(priority, "%s", text.c_str());
    closelog();
}

void qroSyslog::setSink(Sink sink) {
    SinkState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sink = std::move(sink);
}
