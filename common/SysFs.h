#pragma once
// In-memory mirror of a sysfs directory tree: directories, attribute files
// (value read once) and symbolic links (not followed while building) under a
// chosen root, queried afterwards without touching the files again, except
// that value lookups re-read links.
//
// The root is opened as given: callers resolve it through qroHost::path.
// One thread at a time; synchronize invalidates every element taken before.

#include "common/SysFsElement.h"
#include "common/SysFsTreeElement.h"

#include <string>
#include <vector>

class SysFs {
public:
    static std::string networkPath;

    SysFs();
    ~SysFs();
    SysFs(const SysFs&) = delete;
    SysFs& operator=(const SysFs&) = delete;

    void deleteAll();
    void synchronize(const std::string& root);

    bool exists(const std::string& name) const;
    bool exists(const std::string& name, const std::string& value) const;
    bool existsDeviceClass(unsigned int classId) const;
    bool existsPath(const std::string& path) const;
    // Paths of elements with that name and value ("notset": any value);
    // below a match nothing more is searched.
    std::vector<std::string> getPaths(const std::string& name, const std::string& value) const;
    // The value at path, following links inside the tree; "" when absent.
    std::string getValue(const std::string& path) const;
    // Names in dir (but "." and "..") appended in reverse order; the count of
    // entries including "." and "..", 0 for a link or empty dir, -1 unreadable.
    int dirList(const std::string& path, std::vector<std::string>& names) const;

    void toCout(bool showValues, bool showPermissions, int indent);
    void stats() const;
    // Deepest level toCout has walked to since the tree was last emptied.
    int getMaxDepth() const;

private:
    int _traversDir(const std::string& dir, std::vector<SysFsElement*>& elements) const;
    void _synchronize(const std::string& dir, SysFsTreeElement* node);
    static std::vector<std::string> _tokenizePath(const std::string& path);
    bool _exists(const SysFsTreeElement* node, const std::string& name, const std::string& value) const;
    void _getPaths(const SysFsTreeElement* node, const std::string& name, const std::string& value,
                   std::vector<std::string>& paths) const;
    std::string _getValue(const std::string& path, int linksLeft) const;
    void _toCout(const SysFsTreeElement* node, int level, bool showValues, bool showPermissions, int indent);

    SysFsTreeElement* root_;
    int maxDepth_ = 0;
};
