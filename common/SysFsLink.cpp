/*
 * Reads a link's target text once at construction and serves it from memory afterwards, without
 * resolving it, so a relative target stays relative and a dangling link still has a value.
 */
#include "common/SysFsLink.h"

#include <unistd.h>

namespace {
const size_t kTargetMax = 254;
}

SysFsLink::SysFsLink() = default;

SysFsLink::SysFsLink(const std::string& name, const std::string& path)
    : SysFsElement(name, path), target_(readTarget(path)) {}

// The target is copied, while the base constructor runs lstat again.
SysFsLink::SysFsLink(const SysFsLink& other)
    : SysFsElement(other.getName(), other.getPath()), target_(other.target_) {}

std::string SysFsLink::getValueSeparator() const {
    return " -> ";
}

std::string SysFsLink::getValue() const {
    return target_;
}

std::string SysFsLink::readTarget(const std::string& path) {
    char buf[kTargetMax];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    // readlink does not terminate; keep exactly the bytes it gave.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}
