#pragma once
// A work file under the installation directory that one host command writes
// and the caller reads back. It is removed when taken (so nothing an earlier
// or crashed run left is ever read as this run's output) and again when the
// object goes, on every path.

#include <string>

class NICWorkFile {
public:
    // name: below the installation directory, e.g. "/tmp/qro_niclist.txt".
    explicit NICWorkFile(const std::string& name);
    ~NICWorkFile();
    NICWorkFile(const NICWorkFile&) = delete;
    NICWorkFile& operator=(const NICWorkFile&) = delete;

    // Where the file is on this host (host root applied), for command lines
    // and for opening it.
    const std::string& path() const { return file; }
    void remove() const;

private:
    std::string file;
};
