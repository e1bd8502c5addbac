/*
 * Builds the work file's full path and deletes that file both when the object is made and when it
 * ends.
 */
#include "adapters/nic/NICWorkFile.h"

#include <cstdio>

#include "common/platformCheck.h"
#include "common/qroHost.h"

NICWorkFile::NICWorkFile(const std::string& name)
    : file(qroHost::path(platformCheck::getDirectoryPath() + name)) {
    remove();
}

NICWorkFile::~NICWorkFile() {
    remove();
}

void NICWorkFile::remove() const {
    std::remove(file.c_str());  // an absent file is no error
}
