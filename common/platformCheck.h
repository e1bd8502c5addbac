#pragma once
// Process-wide installation paths and the server's manufacturer.
//
// The two paths are fixed texts ("/opt/diruze" and its start/stop record
// prefix); the manufacturer is the first SMBIOS system record's. Every getter
// fills the texts on first use, so a caller never sees an empty path. The
// texts are host texts: apply qroHost::path only when opening a file.
//
// Built with QRO_NO_SMBIOS (the CLI), setDirectoryPath sets only the paths:
// it touches no SMBIOS and logs nothing.

#include <mutex>
#include <string>

// Held by the getters while they read or fill the texts.
extern std::recursive_mutex platformCheckLock;

class platformCheck {
public:
    platformCheck() = delete;

    // Fills the three texts; SMBIOS failures go to the system log only.
    static void setDirectoryPath();

    // Copies of the texts, filled first when empty.
    static std::string getDirectoryPath();     // "/opt/diruze"
    static std::string getStartupFilePath();   // "/opt/diruze/vital/trv"
    static std::string getCardManufacturer();  // possibly empty

    // The stored texts (function-local statics), empty at program load.
    static std::string& payloadPath();
    static std::string& qroStartupFile();
    static std::string& cardManufacturer();
};
