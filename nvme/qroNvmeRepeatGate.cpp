/*
 * Keeps one failure count per key and lets through only the counts that are powers of two.
 */
#include "nvme/qroNvmeRepeatGate.h"

bool qroNvmeRepeatGate::admit(const std::string& key) {
    const unsigned long long n = ++counts_[key];
    // 4 & 3 is 0, admitted; 6 & 5 is 4, held back.
    return (n & (n - 1)) == 0;
}

unsigned long long qroNvmeRepeatGate::count(const std::string& key) const {
    auto found = counts_.find(key);
    return found == counts_.end() ? 0 : found->second;
}

void qroNvmeRepeatGate::reset(const std::string& key) { counts_.erase(key); }
