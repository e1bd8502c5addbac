#pragma once
// mdadm's platform report ("mdadm --detail-platform", only its "Version : "
// and "Controller : " lines): the platform version of each controller.

#include <string>
#include <utility>
#include <vector>

class qroMdadmPlatform {
public:
    static constexpr size_t MAX_PAIRS = 10;

    // Pairs each "Controller : " line with the first "Version : " line
    // before it that no controller took yet; at most MAX_PAIRS.
    void parse(const std::string& output);
    // The version of the first controller whose text contains the PCI
    // location; null when none (or its version is empty).
    const char* versionFor(const std::string& pciLocation) const;
    size_t size() const { return pairs.size(); }

private:
    std::vector<std::pair<std::string, std::string>> pairs;  // {controller text, version text}
};
