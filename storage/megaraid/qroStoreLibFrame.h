#pragma once
// One command frame for the storage library: zeroed, then filled with the
// fields a command needs; its address is what the library is given.

#include "storage/megaraid/qroStoreLibLayout.h"

#include <cstdint>
#include <cstring>

struct qroStoreLibFrame {
    uint8_t bytes[qroStoreLib::frame::size];

    qroStoreLibFrame(const qroStoreLib::Command& command, uint32_t ctrlId, void* data, uint32_t dataSize) {
        using namespace qroStoreLib;
        std::memset(bytes, 0, sizeof bytes);
        set(frame::cmdType, command.type);
        set(frame::cmd, command.command);
        set(frame::ctrlId, ctrlId);
        set(frame::dataSize, dataSize);
        if (dataSize)
            set(frame::dataPtr, reinterpret_cast<uintptr_t>(data));
    }

    void set(qroStoreLib::Field f, uint64_t value) { qroStoreLib::put(bytes, sizeof bytes, f, value); }
    void* address() { return bytes; }
};
