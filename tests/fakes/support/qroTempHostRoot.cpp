/*
 * Redirects host paths into a new temporary directory for the object's lifetime. The root in force
 * before is saved first and put back on destruction, so nested objects must end in reverse order.
 */
#include "qroTempHostRoot.h"

#include "common/qroHost.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

qroTempHostRoot::qroTempHostRoot() : previous_(qroHost::root()) {
    std::string tmpl = (fs::temp_directory_path() / "qro-host-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so tmpl then holds the real name.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    qroHost::setRoot(dir_);
}

qroTempHostRoot::~qroTempHostRoot() {
    qroHost::setRoot(previous_);
    // With an error code a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void qroTempHostRoot::mkdirs(const std::string& hostPath) const {
    fs::create_directories(path(hostPath));
}

void qroTempHostRoot::write(const std::string& hostPath, const std::string& content) const {
    fs::path p(path(hostPath));
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string qroTempHostRoot::read(const std::string& hostPath) const {
    std::ifstream in(path(hostPath), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool qroTempHostRoot::exists(const std::string& hostPath) const {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symlink counts as existing.
    return fs::exists(fs::symlink_status(path(hostPath), ec));
}
