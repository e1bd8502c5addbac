/*
 * Keeps a tree of a sysfs directory in memory and answers questions about names, values and paths
 * from it. synchronize must run first: it drops the old tree and walks the directories from the
 * given root, making one node per link, attribute file or directory. The path queries split the
 * path into parts, match the leading ones against the root's path and descend by name. Links are
 * not expanded in the tree; _getValue follows them when a lookup passes through one. dirList reads
 * the disk directly and needs no tree.
 */
#include "common/SysFs.h"

#include "common/SysFsAttrib.h"
#include "common/SysFsDirectory.h"
#include "common/SysFsLink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

std::string SysFs::networkPath = "/sys/class/net";

namespace {

// Links followed by one value lookup at most, as the kernel allows; a cycle
// of links ends in the empty text.
const int kMaxLinkHops = 40;

bool isLinkMode(mode_t mode) {
    // Both bits must be set: a link's mode 0xA1FF gives 0xA000, while a regular file's 0x81A4
    // gives only 0x8000.
    return (mode & 0xA000) == 0xA000;
}

bool isLinkPath(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && isLinkMode(st.st_mode);
}

// scandir of dir, sorted; the names but "." and ".." appended last to first.
// The number of entries ("." and ".." included), -1 when unreadable.
int listReverse(const std::string& dir, std::vector<std::string>& names) {
    // scandir allocates the array and each entry; both are freed here, and the names are copied
    // out before that.
    struct dirent** list = nullptr;
    int count = scandir(dir.c_str(), &list, nullptr, alphasort);
    if (count < 0)
        return -1;
    for (int i = count - 1; i >= 0; --i) {
        const char* name = list[i]->d_name;
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
            names.push_back(name);
        free(list[i]);
    }
    free(list);
    return count;
}

// "/a/b/c/" -> "/a/b/"
std::string dropLastDirectory(std::string base) {
    // Trailing slashes go first, otherwise "/a/b/" would only lose its last slash. "/a" gives "/",
    // and "/" gives the empty text.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    size_t slash = base.rfind('/');
    return slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
}

const SysFsTreeElement* childNamed(const SysFsTreeElement* node, const std::string& name) {
    for (const SysFsTreeElement* child : node->getChildren())
        if (child->getElement() && child->getElement()->getName() == name)
            return child;
    return nullptr;
}

} // namespace

SysFs::SysFs() : root_(new SysFsTreeElement()) {}

SysFs::~SysFs() {
    delete root_;
}

// Puts an empty node in place of the old tree, so root_ stays usable. Pointers to nodes of the old
// tree are invalid afterwards.
void SysFs::deleteAll() {
    delete root_;
    root_ = new SysFsTreeElement();
    maxDepth_ = 0;
}

void SysFs::synchronize(const std::string& root) {
    deleteAll();
    // The root node carries the full path as its name too, so a search for just its last part
    // doesn't match it.
    root_->setElement(new SysFsDirectory(root, root));
    _synchronize(root, root_);
}

int SysFs::_traversDir(const std::string& dir, std::vector<SysFsElement*>& elements) const {
    struct stat st;
    if (lstat(dir.c_str(), &st) == 0 && isLinkMode(st.st_mode))
        return 0;
    if (dir.find("/sys/kernel/debug") != std::string::npos)
        return 0;
    std::vector<std::string> names;
    int count = listReverse(dir, names);
    for (const std::string& name : names) {
        std::string path = dir + "/" + name;
        // An entry can vanish between the listing and this call; it is then skipped.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        // Links are tested first because their mode 0xA000 also contains the 0x8000 bit of a
        // regular file.
        if (isLinkMode(st.st_mode))
            elements.push_back(new SysFsLink(name, path));
        else if (st.st_mode & 0x8000)
            elements.push_back(new SysFsAttrib(name, path));
        else if (st.st_mode & 0x4000)
            elements.push_back(new SysFsDirectory(name, path));
    }
    return count;
}

// Links and attribute files list nothing, so only real directories grow
// subtrees and no link is followed.
void SysFs::_synchronize(const std::string& dir, SysFsTreeElement* node) {
    std::vector<SysFsElement*> elements;
    _traversDir(dir, elements);
    for (SysFsElement* element : elements) {
        SysFsTreeElement* child = new SysFsTreeElement(element);
        node->addChildtoBack(child);
        _synchronize(dir + "/" + element->getName(), child);
    }
}

std::vector<std::string> SysFs::_tokenizePath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty parts are dropped, so "/sys//class/" and "sys/class" both give "sys" and "class". The
    // path comparisons rely on this.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > start)
            parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

bool SysFs::exists(const std::string& name) const {
    return exists(name, "");
}

bool SysFs::exists(const std::string& name, const std::string& value) const {
    if (!root_ || name.empty())
        return false;
    return _exists(root_, name, value);
}

// An empty value matches on the name alone. When the name fits but the value doesn't, the search
// goes on below that node and through its siblings.
bool SysFs::_exists(const SysFsTreeElement* node, const std::string& name, const std::string& value) const {
    const SysFsElement* element = node->getElement();
    if (element && element->getName() == name && (value.empty() || element->getValue() == value))
        return true;
    for (const SysFsTreeElement* child : node->getChildren())
        if (_exists(child, name, value))
            return true;
    return false;
}

bool SysFs::existsDeviceClass(unsigned int classId) const {
    char text[32];
    // Class 0x0200 becomes "0x020000". The last two digits are fixed at 00, so a device whose
    // class file says "0x020001" isn't found by it.
    snprintf(text, sizeof text, "0x%04x00", classId);
    return exists("class", text);
}

bool SysFs::existsPath(const std::string& path) const {
    if (path.empty() || !root_ || !root_->getElement())
        return false;
    std::vector<std::string> parts = _tokenizePath(path);
    std::vector<std::string> rootParts = _tokenizePath(root_->getElement()->getPath());
    if (parts.size() < rootParts.size())
        return false;
    // Compared part by part, not as text, so the root "/sys/class" doesn't accept "/sys/classes".
    // A path that runs on through a link isn't found, as link nodes have no children.
    for (size_t i = 0; i < rootParts.size(); ++i)
        if (parts[i] != rootParts[i])
            return false;
    const SysFsTreeElement* node = root_;
    for (size_t i = rootParts.size(); i < parts.size(); ++i) {
        node = childNamed(node, parts[i]);
        if (!node)
            return false;
    }
    return true;
}

std::vector<std::string> SysFs::getPaths(const std::string& name, const std::string& value) const {
    std::vector<std::string> paths;
    if (root_)
        _getPaths(root_, name, value, paths);
    return paths;
}

void SysFs::_getPaths(const SysFsTreeElement* node, const std::string& name, const std::string& value,
                      std::vector<std::string>& paths) const {
    const SysFsElement* element = node->getElement();
    // The text "notset" stands for any value here; an empty value matches only an element whose
    // value is empty. After a match the search doesn't go below that node, so a deeper element of
    // the same name isn't listed.
    if (element && element->getName() == name && (value == "notset" || element->getValue() == value)) {
        paths.push_back(element->getPath());
        return;
    }
    for (const SysFsTreeElement* child : node->getChildren())
        _getPaths(child, name, value, paths);
}

std::string SysFs::getValue(const std::string& path) const {
    return _getValue(path, kMaxLinkHops);
}

// Returns the empty text when the path lies outside the root, a part is missing or the links run
// out. linksLeft falls by one with each link followed, which ends a cycle.
std::string SysFs::_getValue(const std::string& path, int linksLeft) const {
    if (!root_ || !root_->getElement())
        return "";
    std::vector<std::string> parts = _tokenizePath(path);
    std::vector<std::string> rootParts = _tokenizePath(root_->getElement()->getPath());
    if (parts.size() < rootParts.size())
        return "";
    for (size_t i = 0; i < rootParts.size(); ++i)
        if (parts[i] != rootParts[i])
            return "";

    std::string value;
    const SysFsTreeElement* node = root_;
    for (size_t i = rootParts.size();; ++i) {
        if (i == parts.size()) {
            const SysFsElement* element = node->getElement();
            // A link in the last position isn't followed; its target is the value.
            if (element)
                value = isLinkPath(element->getPath()) ? SysFsLink::readTarget(element->getPath())
                                                       : element->getValue();
            break;
        }
        const SysFsTreeElement* child = childNamed(node, parts[i]);
        if (!child)
            return "";
        const SysFsElement* element = child->getElement();
        if (isLinkPath(element->getPath()) && i + 1 < parts.size()) {
            if (linksLeft <= 0)
                return "";
            const std::string childPath = element->getPath();
            // Cutting the name off leaves the link's own directory, where its relative target
            // starts: "/sys/class/net/eth0" gives "/sys/class/net/".
            std::string base = childPath.substr(0, childPath.size() - element->getName().size());
            std::string target = element->getValue();
            size_t pos = 0;
            // Each leading "../" takes one directory off the base. With base "/sys/class/net/" and
            // target "../../devices/x", the result is "/sys/" and "devices/x". The doubled slash
            // from the join below disappears in _tokenizePath.
            while ((pos = target.find("../", pos)) != std::string::npos) {
                target.erase(0, pos + 3);
                base = dropLastDirectory(base);
            }
            std::string followed = base + "/" + target;
            for (size_t j = i + 1; j < parts.size(); ++j)
                followed += "/" + parts[j];
            // Starts again from the root with the new path, so the target must lie under the
            // synchronized root as well.
            value = _getValue(followed, linksLeft - 1);
            break;
        }
        node = child;
    }

    // A relative link target is made absolute against the path asked for.
    std::vector<std::string> valueParts = _tokenizePath(value);
    size_t up = 0;
    while (up < valueParts.size() && valueParts[up] == "..")
        ++up;
    if (up == 0)
        return value;
    // The link's name and one directory per ".." are dropped. For "/sys/class/net/eth0" with value
    // "../../devices/x", 4 - 1 - 2 keeps one part and gives "/sys/devices/x". Signed, because more
    // ".." than directories makes it negative; the loop then adds nothing and the result starts at
    // "/".
    long keep = static_cast<long>(parts.size()) - 1 - static_cast<long>(up);
    std::string absolute = "/";
    for (long j = 0; j < keep; ++j)
        absolute += parts[j] + "/";
    for (size_t j = up; j < valueParts.size(); ++j)
        absolute += (j == up ? "" : "/") + valueParts[j];
    return absolute;
}

// "sys/class" is read as "/sys/class" and an empty path as "/". A link gives 0 and adds no names.
// The count includes "." and "..", so an empty directory gives 2.
int SysFs::dirList(const std::string& path, std::vector<std::string>& names) const {
    std::string dir = (path.empty() || path[0] != '/') ? "/" + path : path;
    if (isLinkPath(dir))
        return 0;
    return listReverse(dir, names);
}

void SysFs::toCout(bool showValues, bool showPermissions, int indent) {
    if (root_)
        _toCout(root_, 0, showValues, showPermissions, indent);
}

// Records the deepest level reached, counting the root as 0.
void SysFs::_toCout(const SysFsTreeElement* node, int level, bool showValues, bool showPermissions, int indent) {
    if (level > maxDepth_)
        maxDepth_ = level;
    for (const SysFsTreeElement* child : node->getChildren())
        _toCout(child, level + 1, showValues, showPermissions, indent);
}

void SysFs::stats() const {}

// Stays 0 until toCout has walked the tree, and synchronize resets it, so call toCout after each
// synchronize and before this.
int SysFs::getMaxDepth() const {
    return maxDepth_;
}
