#pragma once
// A directory of a mirrored sysfs tree.

#include "common/SysFsElement.h"

class SysFsDirectory : public SysFsElement {
public:
    SysFsDirectory();
    SysFsDirectory(const std::string& name, const std::string& path);
    // Built from the source's name and path (status loaded afresh).
    SysFsDirectory(const SysFsDirectory& other);
};
