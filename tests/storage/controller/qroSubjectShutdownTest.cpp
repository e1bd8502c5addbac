// The shutdown subject and observer: attach refusals and their statuses,
// one notification per observer, detach from either side, and destruction
// in either order leaving no dangling link.

#include <gtest/gtest.h>

#include "storage/controller/qroSubjectShutdownNotifier.h"
#include "storage/controller/qroSubjectShutdownObserver.h"

namespace {

const qroObservableAspect SHUTDOWN = QRO_OBSERVABLE_ASPECT_SUBJECT_SHUTDOWN;
// A value other than the shutdown aspect, cast into the enum to exercise the paths that turn an
// aspect down.
const qroObservableAspect OTHER_ASPECT = static_cast<qroObservableAspect>(3);

// Declared before the subjects it attaches to, which tell it of their end.
// Counts what a subject asks of it, answering attach with a set status.
class RecordingObserver : public IObserver {
public:
    explicit RecordingObserver(qroObservableStatus answer = QRO_OBSERVABLE_STATUS_SUCCESS) : answer(answer) {}
    int32_t init() override { return -1; }
    void notifyChange(ISubject*, qroObservableAspect, std::string) override { ++changes; }
    // Counting before answering lets a test tell two refusals apart: attaches stays 0 when the
    // subject refuses by itself, and rises when the observer was asked and said no.
    qroObservableStatus notifyAttach(ISubject*, qroObservableAspect) override {
        ++attaches;
        return answer;
    }
    void notifyDetach(ISubject*, qroObservableAspect) override { ++detaches; }
    std::string getObserverName() const override { return "REC"; }
    // This class keeps no link to its subject and has no code to detach itself. A subject that
    // outlived it would be left holding a dead pointer, hence the order of declaration in the
    // tests.
    ISubject* getSubject() const override { return nullptr; }

    // Public and changeable, so one observer can first accept and later refuse.
    qroObservableStatus answer;
    int changes = 0;
    int attaches = 0;
    int detaches = 0;
};

// The steps share one subject and build on each other: the list holds 0 after two refusals, 1
// after a double attach, and 0 again once the listed observer refuses.
TEST(SubjectShutdownTest, AttachRefusalsLeaveTheListAsTheySay) {
    RecordingObserver observer;
    qroSubjectShutdownNotifier subject("SAS_RM");

    EXPECT_EQ(subject.attach(&observer, OTHER_ASPECT), QRO_OBSERVABLE_STATUS_ASPECT_NOT_SUPPORTED);
    EXPECT_EQ(observer.attaches, 0) << "another aspect is refused without asking the observer";

    RecordingObserver refusing(QRO_OBSERVABLE_STATUS_ATTACHED_ELSEWHERE);
    // Here the observer is asked, and its own status comes back to the caller unchanged.
    EXPECT_EQ(subject.attach(&refusing, SHUTDOWN), QRO_OBSERVABLE_STATUS_ATTACHED_ELSEWHERE);
    EXPECT_EQ(subject.getObserverCount(), 0u);

    EXPECT_EQ(subject.attach(&observer, SHUTDOWN), QRO_OBSERVABLE_STATUS_SUCCESS);
    EXPECT_EQ(subject.attach(&observer, SHUTDOWN), QRO_OBSERVABLE_STATUS_SUCCESS);
    EXPECT_EQ(subject.getObserverCount(), 1u) << "an observer attached twice is listed once";

    // A refusal by a listed observer takes it off the list.
    observer.answer = QRO_OBSERVABLE_STATUS_INCONSISTENT;
    // The subject asks again although the observer is already listed; otherwise the changed answer
    // could have no effect.
    EXPECT_EQ(subject.attach(&observer, SHUTDOWN), QRO_OBSERVABLE_STATUS_INCONSISTENT);
    EXPECT_EQ(subject.getObserverCount(), 0u);
}

TEST(SubjectShutdownTest, ShutdownIsSignalledOnceAndRefusesLaterAttachments) {
    RecordingObserver first;
    RecordingObserver second;
    qroSubjectShutdownNotifier subject("SAS_RM");
    ASSERT_EQ(subject.attach(&first, SHUTDOWN), QRO_OBSERVABLE_STATUS_SUCCESS);

    subject.signalSubjectShutdown();
    // The repeated signal must reach nobody, so the count of changes stays at 1.
    subject.signalSubjectShutdown();
    EXPECT_EQ(first.changes, 1);

    EXPECT_EQ(subject.attach(&second, SHUTDOWN), QRO_OBSERVABLE_STATUS_SHUTDOWN_SIGNALLED);
    // The signalled state is checked before the observer is asked, so a late observer hears
    // nothing of the attempt.
    EXPECT_EQ(second.attaches, 0);
    EXPECT_EQ(subject.getObserverCount(), 1u) << "observers stay listed after the signal";

    // With no observers there is nobody to notify, yet the signal must still be remembered and
    // refuse later attachments.
    qroSubjectShutdownNotifier empty("EMPTY");
    empty.signalSubjectShutdown();
    EXPECT_EQ(empty.attach(&second, SHUTDOWN), QRO_OBSERVABLE_STATUS_SHUTDOWN_SIGNALLED);
}

TEST(SubjectShutdownTest, DetachOfAnUnlistedObserverDoesNotTellIt) {
    RecordingObserver observer;
    qroSubjectShutdownNotifier subject("SAS_RM");
    subject.detach(&observer);
    EXPECT_EQ(observer.detaches, 0);
    ASSERT_EQ(subject.attach(&observer, SHUTDOWN), QRO_OBSERVABLE_STATUS_SUCCESS);
    subject.detach(&observer);
    EXPECT_EQ(observer.detaches, 1);
    EXPECT_EQ(subject.getObserverCount(), 0u);
}

TEST(SubjectShutdownObserverTest, FlagFollowsTheAttachedSubjectOnly) {
    qroSubjectShutdownNotifier subject("SAS_RM");
    qroSubjectShutdownNotifier other("OTHER");
    // A null subject builds the observer unattached; it gets its link later, when a subject's
    // attach calls it.
    qroSubjectShutdownObserver observer("LSI_FACTORY", nullptr);
    EXPECT_EQ(observer.getSubject(), nullptr);
    EXPECT_EQ(observer.init(), -1);

    ASSERT_EQ(subject.attach(&observer, SHUTDOWN), QRO_OBSERVABLE_STATUS_SUCCESS);
    EXPECT_EQ(observer.getSubject(), &subject);
    EXPECT_EQ(other.attach(&observer, SHUTDOWN), QRO_OBSERVABLE_STATUS_ATTACHED_ELSEWHERE);
    EXPECT_EQ(observer.getSubject(), &subject) << "it stays with its first subject";
    EXPECT_EQ(other.getObserverCount(), 0u);

    // Each direct call is half right: first the wrong subject with the right aspect, then the
    // right subject with the wrong aspect. The flag needs both to match.
    observer.notifyChange(&other, SHUTDOWN, "OTHER");
    observer.notifyChange(&subject, OTHER_ASPECT, "SAS_RM");
    EXPECT_FALSE(observer.isSubjectShutdownInitiated());
    other.signalSubjectShutdown();
    EXPECT_FALSE(observer.isSubjectShutdownInitiated());

    subject.signalSubjectShutdown();
    EXPECT_TRUE(observer.isSubjectShutdownInitiated());

    // Detached, it keeps the flag; a fresh attachment clears it.
    subject.detach(&observer);
    EXPECT_EQ(observer.getSubject(), nullptr);
    EXPECT_TRUE(observer.isSubjectShutdownInitiated());
    // Declared after observer and so destroyed before it, while subject is destroyed after it: the
    // end of this test also runs through both orders.
    qroSubjectShutdownNotifier fresh("FRESH");
    ASSERT_EQ(fresh.attach(&observer, SHUTDOWN), QRO_OBSERVABLE_STATUS_SUCCESS);
    EXPECT_FALSE(observer.isSubjectShutdownInitiated());
}

TEST(SubjectShutdownObserverTest, NotifyDetachFromAStrangerChangesNothing) {
    qroSubjectShutdownNotifier subject("SAS_RM");
    qroSubjectShutdownNotifier other("OTHER");
    // Given a subject, the constructor attaches the observer itself, so the list already holds 1
    // without a call to attach.
    qroSubjectShutdownObserver observer("LSI_FACTORY", &subject);
    observer.notifyDetach(&other, SHUTDOWN);
    observer.notifyDetach(&subject, OTHER_ASPECT);
    EXPECT_EQ(observer.getSubject(), &subject);
    EXPECT_EQ(subject.getObserverCount(), 1u);
}

TEST(SubjectShutdownObserverTest, ConstructionWithARefusingSubjectThrowsItsStatus) {
    qroSubjectShutdownNotifier subject("SAS_RM");
    subject.signalSubjectShutdown();
    // The thrown value is the status enum itself, not a std::exception, so the handler must name
    // that type.
    try {
        qroSubjectShutdownObserver observer("LATE", &subject);
        FAIL() << "construction must fail";
    } catch (qroObservableStatus status) {
        EXPECT_EQ(status, QRO_OBSERVABLE_STATUS_SHUTDOWN_SIGNALLED);
    }
    // No destructor runs for an object whose constructor threw, so nothing would later take a
    // half-built observer off the list.
    EXPECT_EQ(subject.getObserverCount(), 0u);
}

// Under ASan these catch a link left dangling by either destruction order.
TEST(SubjectShutdownLifetimeTest, SubjectDestroyedFirstDetachesItsObservers) {
    // Declared outside the block so that it outlives the subject, whose destructor then has to
    // clear the observer's link.
    qroSubjectShutdownObserver observer("LSI_FACTORY", nullptr);
    {
        qroSubjectShutdownNotifier subject("SAS_RM");
        ASSERT_EQ(subject.attach(&observer, SHUTDOWN), QRO_OBSERVABLE_STATUS_SUCCESS);
    }
    EXPECT_EQ(observer.getSubject(), nullptr);
}

TEST(SubjectShutdownLifetimeTest, ObserverDestroyedFirstLeavesItsSubject) {
    qroSubjectShutdownNotifier subject("SAS_RM");
    qroSubjectShutdownObserver stays("STAYS", &subject);
    {
        qroSubjectShutdownObserver leaves("LEAVES", &subject);
        EXPECT_EQ(subject.getObserverCount(), 2u);
    }
    EXPECT_EQ(subject.getObserverCount(), 1u);
    // The signal walks the list after one observer has gone; a link left to it would be followed
    // here.
    subject.signalSubjectShutdown();
    EXPECT_TRUE(stays.isSubjectShutdownInitiated());
}

} // namespace
