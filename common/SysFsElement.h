#pragma once
// One file-system object of a mirrored sysfs tree: its name, path and the
// status lstat gave when it was made (all zero when lstat failed).

#include <string>
#include <sys/stat.h>

class SysFsElement {
public:
    SysFsElement();
    SysFsElement(const std::string& name, const std::string& path);
    virtual ~SysFsElement();

    virtual std::string getName() const;
    virtual std::string getPath() const;
    virtual std::string getValueSeparator() const;
    virtual std::string getValue() const;

    struct stat getStat() const;
    // "[drwxr-xr-x]" form of the status.
    std::string getPermissions() const;
    // lstat of path into the status; cleared to zero and false on failure.
    bool loadStatData(const std::string& path);

private:
    std::string name_;
    std::string path_;
    struct stat stat_;
};
