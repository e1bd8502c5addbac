/*
 * Keeps a name, a path and one lstat result taken at construction, from which the permission text
 * is later formed without asking the file system again; derived elements override the empty value
 * and separator.
 */
#include "common/SysFsElement.h"

#include <cstring>

SysFsElement::SysFsElement() {
    memset(&stat_, 0, sizeof stat_);
}

SysFsElement::SysFsElement(const std::string& name, const std::string& path) : name_(name), path_(path) {
    loadStatData(path);
}

SysFsElement::~SysFsElement() = default;

std::string SysFsElement::getName() const {
    return name_;
}

std::string SysFsElement::getPath() const {
    return path_;
}

std::string SysFsElement::getValueSeparator() const {
    return "";
}

std::string SysFsElement::getValue() const {
    return "";
}

struct stat SysFsElement::getStat() const {
    return stat_;
}

std::string SysFsElement::getPermissions() const {
    static const struct {
        mode_t bit;
        char set;
    } kBits[] = {{S_IRUSR, 'r'}, {S_IWUSR, 'w'}, {S_IXUSR, 'x'}, {S_IRGRP, 'r'}, {S_IWGRP, 'w'},
                 {S_IXGRP, 'x'}, {S_IROTH, 'r'}, {S_IWOTH, 'w'}, {S_IXOTH, 'x'}};
    std::string text = "[";
    mode_t type = stat_.st_mode & S_IFMT;
    // Types other than directory and link, devices for instance, show as '-'.
    text += type == S_IFDIR ? 'd' : type == S_IFLNK ? 'l' : '-';
    for (const auto& b : kBits)
        text += (stat_.st_mode & b.bit) ? b.set : '-';
    text += "]";
    return text;
}

bool SysFsElement::loadStatData(const std::string& path) {
    // lstat describes a link itself, which stat would replace by its target.
    if (lstat(path.c_str(), &stat_) == 0)
        return true;
    // Clearing leaves no status from an earlier successful load behind.
    memset(&stat_, 0, sizeof stat_);
    return false;
}
