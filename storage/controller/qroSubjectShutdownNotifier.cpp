/*
 * Keeps a list of observers and passes the shutdown signal on to them. An observer enters the list
 * through attach, which asks for its consent by notifyAttach, and leaves it through detach or
 * detachAllObservers, which confirm by notifyDetach. The list and the shutdown flag share one
 * mutex, and the observers are called back while it is held. A callback must therefore not call a
 * method of this subject that locks, because the mutex is not recursive.
 */
#include "storage/controller/qroSubjectShutdownNotifier.h"

#include <algorithm>

#include "common/qroLogLine.h"

namespace {

const char* const MODULE = "DSSN";

// Removes each occurrence and keeps the order of the rest; an observer that is not listed changes
// nothing.
void eraseAll(std::vector<IObserver*>& list, IObserver* observer) {
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

} // namespace

qroSubjectShutdownNotifier::qroSubjectShutdownNotifier(std::string name) : subjectName(std::move(name)) {
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Subject[%s]: created.", subjectName.c_str());
}

qroSubjectShutdownNotifier::~qroSubjectShutdownNotifier() {
    // Observers are told while this object is still whole, so they can drop their pointer to it.
    // Each one still listed must be alive at this point.
    detachAllObservers();
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Subject[%s]: destroyed.", subjectName.c_str());
}

// The observer must not be null, as its name is read before any check. The aspect is tested
// without the lock because it touches no shared state.
qroObservableStatus qroSubjectShutdownNotifier::attach(IObserver* observer, qroObservableAspect aspect) {
    const std::string observerName = observer->getObserverName();
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                 "Subject[%s]: Received attach request for observer [%s].", subjectName.c_str(),
                 observerName.c_str());
    if (aspect != QRO_OBSERVABLE_ASPECT_SUBJECT_SHUTDOWN) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Subject[%s]: Observable aspect [%d] not supported.", subjectName.c_str(),
                     static_cast<int>(aspect));
        return QRO_OBSERVABLE_STATUS_ASPECT_NOT_SUPPORTED;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Tested under the same lock that signalSubjectShutdown holds while it notifies, so an attach
    // either gets into the list before the signal or is refused here.
    if (shutdownSignalled) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Subject[%s]: Not registering observer [%s] since shutdown is already initiated.",
                     subjectName.c_str(), observerName.c_str());
        return QRO_OBSERVABLE_STATUS_SHUTDOWN_SIGNALLED;
    }
    // Taking out an earlier entry first keeps the observer listed at most once. Attaching again
    // moves it to the end: A, B, C becomes B, C, A after A attaches anew. If the observer then
    // refuses, its old entry is gone as well.
    eraseAll(observers, observer);
    qroObservableStatus status = observer->notifyAttach(this, QRO_OBSERVABLE_ASPECT_SUBJECT_SHUTDOWN);
    if (status != QRO_OBSERVABLE_STATUS_SUCCESS) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Subject[%s]: Observer [%s] failed notify-attach query with status [%d].",
                     subjectName.c_str(), observerName.c_str(), static_cast<int>(status));
        return status;
    }
    observers.push_back(observer);
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                 "Subject[%s]: Observer [%s] successfully added to registered observers list.",
                 subjectName.c_str(), observerName.c_str());
    return QRO_OBSERVABLE_STATUS_SUCCESS;
}

// The observer is used for its name even when it is not listed, so the pointer must be valid in
// either case.
void qroSubjectShutdownNotifier::detach(IObserver* observer) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string observerName = observer->getObserverName();
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                 "Subject[%s]: Received detach request for observer [%s].", subjectName.c_str(),
                 observerName.c_str());
    // An unlisted observer gets no notifyDetach; detaching twice is just logged the second time.
    if (std::find(observers.begin(), observers.end(), observer) == observers.end()) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Subject[%s]: Observer [%s] not found in registered observers list!",
                     subjectName.c_str(), observerName.c_str());
        return;
    }
    eraseAll(observers, observer);
    observer->notifyDetach(this, QRO_OBSERVABLE_ASPECT_SUBJECT_SHUTDOWN);
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Subject[%s]: Detached observer [%s].",
                 subjectName.c_str(), observerName.c_str());
}

// Empties the list but leaves shutdownSignalled as it is, so a subject that has signalled shutdown
// still refuses new observers afterwards.
void qroSubjectShutdownNotifier::detachAllObservers() {
    std::lock_guard<std::mutex> lock(mutex);
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Subject[%s]: Detaching all observers.",
                 subjectName.c_str());
    for (IObserver* observer : observers) {
        observer->notifyDetach(this, QRO_OBSERVABLE_ASPECT_SUBJECT_SHUTDOWN);
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Subject[%s]: Detached observer [%s].",
                     subjectName.c_str(), observer->getObserverName().c_str());
    }
    observers.clear();
}

void qroSubjectShutdownNotifier::signalSubjectShutdown() {
    std::lock_guard<std::mutex> lock(mutex);
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Subject[%s]: signalSubjectShutdown() called.",
                 subjectName.c_str());
    if (shutdownSignalled) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Subject[%s]: Shutdown already signalled prevously.", subjectName.c_str());
        return;
    }
    // Set before the loop and under the lock. Later calls return at the test above, so the
    // observers are told only once.
    shutdownSignalled = true;
    for (IObserver* observer : observers) {
        const std::string observerName = observer->getObserverName();
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Subject[%s]: Notifying observer [%s] of subject shutdown event.",
                     subjectName.c_str(), observerName.c_str());
        // Called in registration order with the mutex held; a slow observer delays those after it
        // and any thread waiting to attach or detach.
        observer->notifyChange(this, QRO_OBSERVABLE_ASPECT_SUBJECT_SHUTDOWN, subjectName);
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Subject[%s]: Notified observer [%s] of subject shutdown.", subjectName.c_str(),
                     observerName.c_str());
    }
}

// The count is a snapshot and may be outdated as soon as the lock is released.
size_t qroSubjectShutdownNotifier::getObserverCount() {
    std::lock_guard<std::mutex> lock(mutex);
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                 "Subject[%s]: # of registered observers = [%zu].", subjectName.c_str(),
                 observers.size());
    return observers.size();
}
