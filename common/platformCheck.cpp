/*
 * Supplies two installation paths and the server manufacturer from three function-local texts that
 * are filled together on demand. A getter passes its text to filledCopy, which takes
 * platformCheckLock, runs setDirectoryPath if that text is empty and returns a copy. The paths are
 * constants, while the manufacturer comes from SMBIOS and may stay empty, in which case the next
 * request for it runs the whole fill again.
 */
#include "common/platformCheck.h"

#ifndef QRO_NO_SMBIOS
#include "common/qroSyslog.h"
#include "common/smbios.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <syslog.h>
#endif

std::recursive_mutex platformCheckLock;

namespace {
const char* const kInstallationDirectory = "/opt/diruze";
const char* const kStartupFilePrefix = "/opt/diruze/vital/trv";

// Runs setDirectoryPath under the lock when the text is still empty.
std::string filledCopy(std::string& text) {
    // The returned copy is made before the guard releases the lock, so a fill on another thread
    // through these getters cannot change it midway.
    std::lock_guard<std::recursive_mutex> guard(platformCheckLock);
    if (text.empty()) {
        platformCheck::setDirectoryPath();
    }
    return text;
}
} // namespace

std::string& platformCheck::payloadPath() {
    static std::string text;
    return text;
}

std::string& platformCheck::qroStartupFile() {
    static std::string text;
    return text;
}

std::string& platformCheck::cardManufacturer() {
    static std::string text;
    return text;
}

void platformCheck::setDirectoryPath() {
#ifndef QRO_NO_SMBIOS
    // The logger may not exist yet, so failures go to the system log directly.
    if (SmBiosInit() != 0) {
        // Saved first, because later library calls may overwrite errno.
        int err = errno;
        char text[256];
        snprintf(text, sizeof(text), "Error starting SMBIOS table, Error : %d , Reason : %s", err, strerror(err));
        qroSyslog::write(LOG_INFO, text);
    } else {
        void* records = nullptr;
        unsigned int count = 0;
        if (getSmbiosRecordsByType(SMBIOS_TYPE_SYSTEM_INFO, &records, &count) != 0) {
            char text[64];
            snprintf(text, sizeof(text), "Unable to fetch smbios type %d record", SMBIOS_TYPE_SYSTEM_INFO);
            qroSyslog::write(LOG_WARNING, text);
        }
        if (records != nullptr) {
            if (count > 0) {
                const DmiSystemInfo* info = static_cast<const DmiSystemInfo*>(records);
                // The length is bounded by the field's size, so a name without a terminator is not
                // read past its end.
                cardManufacturer() = std::string(info->manufacturer, strnlen(info->manufacturer, sizeof(info->manufacturer)));
            }
            free(records);
        }
    }
#endif
    // Reached on SMBIOS failure too, so the paths never depend on it.
    payloadPath() = kInstallationDirectory;
    qroStartupFile() = kStartupFilePrefix;
}

std::string platformCheck::getDirectoryPath() {
    return filledCopy(payloadPath());
}

std::string platformCheck::getStartupFilePath() {
    return filledCopy(qroStartupFile());
}

std::string platformCheck::getCardManufacturer() {
    return filledCopy(cardManufacturer());
}
