/*
 * Reads an attribute file once, while the element is built, and keeps the tidied text, so later
 * value lookups never open the file again and a copy takes over the stored text.
 */
#include "common/SysFsAttrib.h"

#include "common/qroPosixIo.h"

#include <fcntl.h>
#include <unistd.h>

namespace {
const size_t kReadMax = 4096;
}

SysFsAttrib::SysFsAttrib() = default;

SysFsAttrib::SysFsAttrib(const std::string& name, const std::string& path)
    : SysFsElement(name, path), value_(readData()) {}

SysFsAttrib::SysFsAttrib(const SysFsAttrib& other)
    : SysFsElement(other.getName(), other.getPath()), value_(other.value_) {}

std::string SysFsAttrib::getValueSeparator() const {
    return " = ";
}

std::string SysFsAttrib::getValue() const {
    return value_;
}

std::string SysFsAttrib::readData() const {
    const std::string path = getPath();
    // Reading debugfs files can have side effects.
    if (path.find("/kernel/debug") != std::string::npos)
        return "";
    // O_NONBLOCK keeps the open from hanging on a file that would wait for a peer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return "";
    char buf[kReadMax];
    ssize_t n = qroPosixIo::readRetry(fd, buf, sizeof buf);
    close(fd);
    if (n <= 0)
        return "";
    std::string raw(buf, static_cast<size_t>(n));
    return _makePretty(raw.substr(0, raw.find('\0')));
}

std::string SysFsAttrib::_makePretty(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c != ' ' && c != '\n') {
            out += c;
            continue;
        }
        // Looking one character ahead folds a run into its last blank: "a", two blanks, "b" and a
        // newline become "a b", since the first blank precedes a blank and the newline ends the
        // text.
        if (i + 1 < raw.size() && raw[i + 1] != ' ')
            out += ' ';
    }
    return out;
}
