#pragma once
// A throw-away host root for one test: a fresh directory that qroHost
// resolves every host path into, removed again at the end.

#include <string>

class qroTempHostRoot {
public:
    qroTempHostRoot();   // creates the directory and makes it the host root
    ~qroTempHostRoot();  // removes it and restores the previous root

    const std::string& dir() const { return dir_; }
    // Absolute host path ("/opt/diruze/...") inside this root.
    std::string path(const std::string& hostPath) const { return dir_ + hostPath; }
    // Writes a file (parents created) at a host path.
    void write(const std::string& hostPath, const std::string& content) const;
    void mkdirs(const std::string& hostPath) const;
    std::string read(const std::string& hostPath) const;
    bool exists(const std::string& hostPath) const;

private:
    std::string dir_;
    std::string previous_;
};
