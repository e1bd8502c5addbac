#pragma once
// A symbolic link of a mirrored sysfs tree with its target text.

#include "common/SysFsElement.h"

class SysFsLink : public SysFsElement {
public:
    SysFsLink();
    SysFsLink(const std::string& name, const std::string& path);
    // Built from the source's name and path (status loaded afresh).
    SysFsLink(const SysFsLink& other);

    std::string getValueSeparator() const override;
    std::string getValue() const override;

    // The link's target (at most 254 bytes); empty when it cannot be read.
    static std::string readTarget(const std::string& path);

private:
    std::string target_;
};
