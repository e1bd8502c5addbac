#pragma once
// An attribute file of a mirrored sysfs tree with its value, read once and
// tidied when the element is made.

#include "common/SysFsElement.h"

class SysFsAttrib : public SysFsElement {
public:
    SysFsAttrib();
    SysFsAttrib(const std::string& name, const std::string& path);
    // Built from the source's name and path (status loaded afresh).
    SysFsAttrib(const SysFsAttrib& other);

    std::string getValueSeparator() const override;
    std::string getValue() const override;

    // The file's text (at most one read of 4096 bytes), tidied; empty when
    // it does not open or lies under the kernel's debug file system.
    std::string readData() const;
    // A blank or newline becomes one blank when a character other than a blank
    // follows it, and is dropped otherwise; other white space is kept.
    static std::string _makePretty(const std::string& raw);

private:
    std::string value_;
};
