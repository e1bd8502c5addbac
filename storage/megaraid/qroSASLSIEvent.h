#pragma once
// Registration of the storage library's event callback for every MegaRAID
// controller of the process, and its undoing. The library calls AENCallBack
// on a thread of its own, one event at a time; the callback hands each
// decoded event to the registered handler.
//
// The process-wide object is a library-interface object of its own: its
// commands go through the library wrapper's command path.
//
// Registration and unregistration are serialised with each other, never
// with callbacks. An unregistration waits for running callbacks, so its
// caller must hold no lock a callback takes (the MegaRAID factory's lock, a
// controller's lock).

#include "storage/megaraid/qroRemoveLockEx.h"
#include "storage/megaraid/qroSASEventDetail.h"
#include "storage/megaraid/qroStoreLibInterface.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

using qroSASEventHandlerFn = void (*)(QRO_SAS_EVENT_DETAIL*);

class qroSASLSIEvent : public qroStoreLibInterface {
public:
    static qroSASLSIEvent* getInstance();

    // True when the library accepted a registration covering at least one
    // controller; callbacks are delivered again from then on. A registration
    // in force is renewed when the controller list is no longer the one it
    // was made for.
    bool RegisterForAEN(qroSASEventHandlerFn handler);
    // 0 on success or when nothing is registered, else the last status.
    uint32_t UnregisterForAEN();
    // Sequence numbers of one controller's event log (out zeroed first).
    uint32_t IssueEventSequenceInfo(uint8_t* out, int controllerId);
    uint32_t RegisterAENCall(uint8_t* in, uint8_t* out);

    bool isRegistered() const { return registered.load() == 1; }
    uint32_t uniqueId() const;

    static qroSASLSIEvent* evtInstance;
    static std::atomic<qroSASEventHandlerFn> _qroSASFunc;
    static qroRemoveLockEx epRemoveLock;

protected:
    qroSASLSIEvent() = default;

private:
    // Issues the unregister command for the stored id, up to three times.
    uint32_t unregisterCommand();

    std::atomic<uint32_t> registered{0};
    std::vector<uint32_t> registeredEntries;  // the list the registration covers
    uint8_t registrationOutput[qroStoreLib::regAenOutput::size] = {};
    std::mutex registrationLock;
};

// The callback the library is given; returns the record's leading status word.
uint32_t AENCallBack(void* eventRecord);
