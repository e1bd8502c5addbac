#pragma once
// A storage factory's shutdown observer: remembers the one subject it is
// attached to and keeps a shutdown flag any thread may poll.

#include <atomic>
#include <mutex>
#include <string>

#include "storage/controller/IObserver.h"
#include "storage/controller/ISubject.h"

class qroSubjectShutdownObserver : public IObserver {
public:
    // With a subject, attaches itself to it and throws the status as a
    // qroObservableStatus when the subject refuses.
    qroSubjectShutdownObserver(std::string observerName, ISubject* subject);
    // Detaches from the subject it is still attached to.
    ~qroSubjectShutdownObserver() override;
    qroSubjectShutdownObserver(const qroSubjectShutdownObserver&) = delete;
    qroSubjectShutdownObserver& operator=(const qroSubjectShutdownObserver&) = delete;

    int32_t init() override { return -1; }
    void notifyChange(ISubject* subject, qroObservableAspect aspect, std::string subjectName) override;
    qroObservableStatus notifyAttach(ISubject* subject, qroObservableAspect aspect) override;
    void notifyDetach(ISubject* subject, qroObservableAspect aspect) override;
    std::string getObserverName() const override { return observerName; }
    ISubject* getSubject() const override { return subject.load(); }

    bool isSubjectShutdownInitiated() const { return shutdown.load(); }

private:
    // Read without the mutex by getSubject, so atomic; written under it.
    std::atomic<ISubject*> subject{nullptr};
    const std::string observerName;
    bool attached = false;  // guarded by mutex
    std::atomic<bool> shutdown{false};
    std::mutex mutex;
};
