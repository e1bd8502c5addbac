/*
 * Gathers the host's identity, operating system, crash-dump settings, memory and addresses in one
 * copyable value. Setters overwrite single fields without checks, and the memory and address parts
 * are held as nested objects that can also be changed through references. There is no locking, so
 * an object shared between threads needs protection from its users.
 */
#pragma once
// Identity and operating system of the host, as one cache build found them.
// Plain value: copies share nothing.

#include <string>
#include <vector>

#include "core/qroHostIPv4Addresses.h"
#include "core/qroHostMemorySummary.h"

class qroHostOSInfo {
public:
    // The text setters take their argument by value and move it in, so a temporary costs no second
    // copy.
    void setHostName(std::string v) { HostName = std::move(v); }
    void setOSName(std::string v) { OSName = std::move(v); }
    void setOSVersion(std::string v) { OSVersion = std::move(v); }
    void setOSDescription(std::string v) { OSDescription = std::move(v); }
    void setKernelCmdLine(std::string v) { KernelCmdLine = std::move(v); }
    void setCrashKernelCmd(std::string v) { CrashKernelCmd = std::move(v); }
    // Kept as text, as are the two KDump fields below; no true or false meaning is imposed here.
    void setCrashkernelLoaded(std::string v) { CrashkernelLoaded = std::move(v); }
    void setKDumpSvcsEnabled(std::string v) { KDumpSvcsEnabled = std::move(v); }
    void setKDumpSvcsStatus(std::string v) { KDumpSvcsStatus = std::move(v); }
    void setListOfSoftwaresInstalled(std::string v) { ListOfSoftwaresInstalled = std::move(v); }
    void setQroSwVersion(std::string v) { QroSwVersion = std::move(v); }
    void setTelemetrySchemaVersion(std::string v) { TelemetrySchemaVersion = std::move(v); }

    // The text getters return copies, which stay valid after a later set or the end of this
    // object.
    std::string getHostName() const { return HostName; }
    std::string getOSName() const { return OSName; }
    std::string getOSVersion() const { return OSVersion; }
    std::string getOSDescription() const { return OSDescription; }
    std::string getKernelCmdLine() const { return KernelCmdLine; }
    std::string getCrashKernelCmd() const { return CrashKernelCmd; }
    std::string getCrashkernelLoaded() const { return CrashkernelLoaded; }
    std::string getKDumpSvcsEnabled() const { return KDumpSvcsEnabled; }
    std::string getKDumpSvcsStatus() const { return KDumpSvcsStatus; }
    std::string getListOfSoftwaresInstalled() const { return ListOfSoftwaresInstalled; }
    std::string getQroSwVersion() const { return QroSwVersion; }
    std::string getTelemetrySchemaVersion() const { return TelemetrySchemaVersion; }

    void setOSType(int v) { OSType = v; }
    int getOSType() const { return OSType; }
    void setCrashKernelMemBytes(long v) { CrashKernelMemBytes = v; }
    long getCrashKernelMemBytes() const { return CrashKernelMemBytes; }

    // Both arguments are doubles, so swapping them compiles unnoticed: total comes first, as in
    // (64.0, 12.5) for 12.5 GiB free of 64. Nothing checks that free stays within total.
    void setOSMemorySummary(double total, double free) {
        OSMemorySummary.setTotalSystemMemGiB(total);
        OSMemorySummary.setTotalFreeSystemMemGiB(free);
    }
    // Gives access to the stored object itself, so changes through the reference alter this host
    // record; it must not outlive the record.
    qroHostMemorySummary& getOSMemorySummary() { return OSMemorySummary; }
    const qroHostMemorySummary& getOSMemorySummary() const { return OSMemorySummary; }

    // Replaces the whole list; an empty vector clears it.
    void setIPv4Addresses(const std::vector<std::string>& addresses) {
        IPv4Addresses.setIPv4Address(addresses);
    }
    qroHostIPv4Addresses& getIPv4Addresses() { return IPv4Addresses; }
    const qroHostIPv4Addresses& getIPv4Addresses() const { return IPv4Addresses; }

private:
    std::string HostName;
    std::string OSName;
    std::string OSVersion;
    std::string OSDescription;
    // The numbers start at 0 and the texts empty, so a fresh object can be read at once, but unset
    // and zero look alike.
    int OSType = 0;
    long CrashKernelMemBytes = 0;
    std::string KernelCmdLine;
    std::string CrashKernelCmd;
    std::string CrashkernelLoaded;
    std::string KDumpSvcsEnabled;
    std::string KDumpSvcsStatus;
    std::string ListOfSoftwaresInstalled;
    std::string QroSwVersion;
    std::string TelemetrySchemaVersion;
    qroHostMemorySummary OSMemorySummary;
    qroHostIPv4Addresses IPv4Addresses;
};
