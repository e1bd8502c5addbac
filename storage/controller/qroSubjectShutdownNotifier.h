#pragma once
// The storage manager's shutdown subject: keeps the observers that attached
// for the shutdown aspect and tells each of them once that shutdown has
// begun. It does not own its observers; destroying it detaches them all.

#include <mutex>
#include <string>
#include <vector>

#include "storage/controller/IObserver.h"
#include "storage/controller/ISubject.h"

class qroSubjectShutdownNotifier : public ISubject {
public:
    explicit qroSubjectShutdownNotifier(std::string subjectName);
    ~qroSubjectShutdownNotifier() override;
    qroSubjectShutdownNotifier(const qroSubjectShutdownNotifier&) = delete;
    qroSubjectShutdownNotifier& operator=(const qroSubjectShutdownNotifier&) = delete;

    // 0 once the observer accepted and is listed (once, at the end); 4 for
    // another aspect and 5 after shutdown, without asking the observer;
    // otherwise the observer's refusal, which leaves it unlisted.
    qroObservableStatus attach(IObserver* observer, qroObservableAspect aspect) override;
    void detach(IObserver* observer) override;
    size_t getObserverCount() override;
    std::string getSubjectName() const override { return subjectName; }

    // The first call tells every listed observer; later calls only log.
    // Observers stay listed; attachments are refused from now on.
    void signalSubjectShutdown();
    void detachAllObservers();

private:
    const std::string subjectName;
    std::vector<IObserver*> observers;  // registration order, each at most once
    bool shutdownSignalled = false;     // guarded by mutex
    std::mutex mutex;                   // taken before any observer's own
};
