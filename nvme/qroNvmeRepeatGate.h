#pragma once
// Says a failure that keeps coming back less and less often: its 1st, 2nd,
// 4th, 8th ... time in a row, until a success resets it. Used on the NVMe
// manager's thread only.

#include <map>
#include <string>

class qroNvmeRepeatGate {
public:
    // Counts one more failure of key in a row; true when this one is to be said.
    bool admit(const std::string& key);
    // Failures of key in a row so far.
    unsigned long long count(const std::string& key) const;
    void reset(const std::string& key);

private:
    std::map<std::string, unsigned long long> counts_;
};
