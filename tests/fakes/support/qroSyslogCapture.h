#pragma once
// Collects what the system writes to the system log (the logger's default
// target) while it lives.

#include "common/qroSyslog.h"

#include <mutex>
#include <string>

class qroSyslogCapture {
public:
    qroSyslogCapture() {
        qroSyslog::setSink([this](int, const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex_);
            text_ += text;
            text_ += '\n';
        });
    }
    ~qroSyslogCapture() { qroSyslog::setSink(nullptr); }
    qroSyslogCapture(const qroSyslogCapture&) = delete;
    qroSyslogCapture& operator=(const qroSyslogCapture&) = delete;

    std::string text() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};
