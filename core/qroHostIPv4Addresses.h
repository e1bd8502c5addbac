#pragma once
// The host's IPv4 addresses (dotted-decimal), in the order found.

#include <string>
#include <vector>

class qroHostIPv4Addresses {
public:
    void setIPv4Address(const std::vector<std::string>& addresses) { IPv4Address = addresses; }
    std::vector<std::string> getIPv4Address() const { return IPv4Address; }

private:
    std::vector<std::string> IPv4Address;
};
