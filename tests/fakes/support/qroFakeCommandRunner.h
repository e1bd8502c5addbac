#pragma once
// In-process stand-in for the host's shell: records every command line the
// system runs and answers with canned output chosen by exact command line
// (or by a prefix, for commands whose tail varies).

#include "common/qroHost.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class qroFakeCommandRunner : public qroCommandRunner {
public:
    qroFakeCommandRunner();            // installs itself as the runner
    ~qroFakeCommandRunner() override;  // restores the default runner

    // Output for exactly this command line.
    void on(const std::string& command, const std::string& output, int status = 0);
    // Output for any command line starting with prefix (exact matches win).
    void onPrefix(const std::string& prefix, const std::string& output, int status = 0);
    // Commands with no canned output give empty output and this status.
    void setDefaultStatus(int status) { defaultStatus_ = status; }
    // open() returns nullptr for command lines starting with prefix.
    void failOpen(const std::string& prefix) { failPrefixes_.push_back(prefix); }

    std::vector<std::string> commands() const;
    void clear();

    FILE* open(const std::string& command, const char* mode) override;
    int close(FILE* stream) override;
    int system(const std::string& command) override;

private:
    struct Reply {
        std::string output;
        int status;
    };
    const Reply* find(const std::string& command) const;

    mutable std::mutex mutex_;
    std::map<std::string, Reply> exact_;
    std::vector<std::pair<std::string, Reply>> prefixes_;
    std::vector<std::string> failPrefixes_;
    std::vector<std::string> commands_;
    std::map<FILE*, int> open_;
    int defaultStatus_ = 0;
};
