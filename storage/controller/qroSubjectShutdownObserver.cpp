/*
 * Tracks one subject and turns its shutdown notice into a flag that can be polled. Attaching
 * begins with a call to the subject, which calls notifyAttach here; detaching likewise ends in
 * notifyDetach. The subject pointer and the attached flag are kept apart so that the destructor
 * can clear the first while the second waits for the subject's confirmation. Locks are taken in
 * the order subject, then observer, so this class must not hold its own mutex when it calls attach
 * or detach.
 */
#include "storage/controller/qroSubjectShutdownObserver.h"

#include "common/qroLogLine.h"

namespace {

const char* const MODULE = "DSSO";

// Gives an empty name for a null subject. The callbacks use it while the subject holds its mutex,
// so getSubjectName must not lock that mutex; the notifier's version just returns a constant
// member.
std::string nameOf(const ISubject* subject) {
    return subject ? subject->getSubjectName() : std::string();
}

} // namespace

qroSubjectShutdownObserver::qroSubjectShutdownObserver(std::string name, ISubject* initialSubject)
    : observerName(std::move(name)) {
    if (initialSubject) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Register observer [%s] in construction with subject [%s].", observerName.c_str(),
                     initialSubject->getSubjectName().c_str());
        // The subject calls notifyAttach on this object before attach returns. That works here
        // because the members are initialised before the constructor body runs.
        qroObservableStatus status =
            initialSubject->attach(this, QRO_OBSERVABLE_ASPECT_SUBJECT_SHUTDOWN);
        if (status != QRO_OBSERVABLE_STATUS_SUCCESS) {
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                         "Failed to register observer [%s] with subject [%s] during construction. "
                         "(status: %d)",
                         observerName.c_str(), initialSubject->getSubjectName().c_str(),
                         static_cast<int>(status));
            // The destructor does not run after this throw, so no detach follows; the refused
            // observer is not on the notifier's list.
            throw status;
        }
    }
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Observer[%s]: created.", observerName.c_str());
}

qroSubjectShutdownObserver::~qroSubjectShutdownObserver() {
    ISubject* current = nullptr;
    {
        // The lock covers only this block. detach makes the subject call notifyDetach, which locks
        // the same mutex, so holding it any longer would deadlock.
        std::lock_guard<std::mutex> lock(mutex);
        current = subject.load();
        if (current) {
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                         "Observer [%s]: Clearing subject during cleanup.", observerName.c_str());
            // From here on notifyChange no longer matches the subject and is ignored, and a new
            // attach is refused as inconsistent.
            subject.store(nullptr);  // attached stays set until the subject's call-back
        }
    }
    if (current) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Attempting de-registration of observer [%s] from subject [%s] during cleanup.",
                     observerName.c_str(), current->getSubjectName().c_str());
        current->detach(this);
    }
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Observer[%s]: destroyed.", observerName.c_str());
}

qroObservableStatus qroSubjectShutdownObserver::notifyAttach(ISubject* caller, qroObservableAspect aspect) {
    std::lock_guard<std::mutex> lock(mutex);
    if (aspect != QRO_OBSERVABLE_ASPECT_SUBJECT_SHUTDOWN) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Observer[%s]: Unrecognized aspect [%d].",
                     observerName.c_str(), static_cast<int>(aspect));
        return QRO_OBSERVABLE_STATUS_ASPECT_NOT_SUPPORTED;
    }
    ISubject* current = subject.load();
    // Consent depends on both fields. Neither set accepts the caller, both set accepts only the
    // same caller again, and just one set is inconsistent.
    if (!attached) {
        if (current)
            return QRO_OBSERVABLE_STATUS_INCONSISTENT;
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Observer[%s]: Processing attach notification from subject [%s].",
                     observerName.c_str(), nameOf(caller).c_str());
        subject.store(caller);
        // A fresh attachment starts with the flag down, whereas a duplicate notice from the same
        // subject leaves it as it is.
        shutdown.store(false);
        attached = true;
        return QRO_OBSERVABLE_STATUS_SUCCESS;
    }
    // The second test keeps a null caller from matching a subject pointer that the destructor has
    // cleared.
    if (current == caller && current) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Observer[%s]: Duplicate attach notification from subject [%s].",
                     observerName.c_str(), nameOf(caller).c_str());
        return QRO_OBSERVABLE_STATUS_SUCCESS;
    }
    if (!current)
        return QRO_OBSERVABLE_STATUS_INCONSISTENT;
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                 "Observer[%s]: Attach notification received from subject [%s] when already attached "
                 "to subject [%s].",
                 observerName.c_str(), nameOf(caller).c_str(), nameOf(current).c_str());
    return QRO_OBSERVABLE_STATUS_ATTACHED_ELSEWHERE;
}

void qroSubjectShutdownObserver::notifyDetach(ISubject* caller, qroObservableAspect aspect) {
    std::lock_guard<std::mutex> lock(mutex);
    ISubject* current = subject.load();
    // A null subject is accepted while attached is set, because the destructor clears the pointer
    // before it asks for the detach. The shutdown flag is not reset, so it can still be read as
    // true after detaching.
    if (attached && (current == caller || !current) && aspect == QRO_OBSERVABLE_ASPECT_SUBJECT_SHUTDOWN) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Observer[%s]: Detaching from subject [%s].",
                     observerName.c_str(), nameOf(caller).c_str());
        subject.store(nullptr);
        attached = false;
        return;
    }
    qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                 "Observer[%s]: Not detached due to unregistered observer [%s], unrecognized subject "
                 "[%s] or aspect [%d].",
                 observerName.c_str(), attached ? "true" : "false", nameOf(caller).c_str(),
                 static_cast<int>(aspect));
}

void qroSubjectShutdownObserver::notifyChange(ISubject* caller, qroObservableAspect aspect,
                                              std::string subjectName) {
    (void)subjectName;
    std::lock_guard<std::mutex> lock(mutex);
    // Only the subject currently attached may raise the flag; a notice from another subject or for
    // another aspect is dropped without a log entry.
    if (attached && caller && subject.load() == caller && aspect == QRO_OBSERVABLE_ASPECT_SUBJECT_SHUTDOWN)
        shutdown.store(true);
}
