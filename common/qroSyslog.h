#pragma once
// Every system-log message of the system goes through here: ident "qro",
// no options, facility LOG_USER, opened and closed around each message.
// Tests install a sink to capture the messages; under a host root with no
// sink they are appended to <root>/var/log/qro.syslog instead of the real
// system log.

#include <functional>
#include <string>

class qroSyslog {
public:
    using Sink = std::function<void(int priority, const std::string& text)>;

    static void write(int priority, const std::string& text);
    // An empty sink restores the default.
    static void setSink(Sink sink);
};
