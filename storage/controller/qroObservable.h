#pragma once
// What a storage subject can be observed for, and the answers of an
// attachment between a subject and an observer.

#include <cstdint>

enum qroObservableAspect : int32_t {
    QRO_OBSERVABLE_ASPECT_SUBJECT_SHUTDOWN = 2,  // the only aspect there is
};

enum qroObservableStatus : int32_t {
    QRO_OBSERVABLE_STATUS_SUCCESS = 0,
    // The observer holds a subject while not attached, or is attached while
    // holding none (its state while it is being destroyed).
    QRO_OBSERVABLE_STATUS_INCONSISTENT = 1,
    QRO_OBSERVABLE_STATUS_ATTACHED_ELSEWHERE = 2,
    QRO_OBSERVABLE_STATUS_ASPECT_NOT_SUPPORTED = 4,
    QRO_OBSERVABLE_STATUS_SHUTDOWN_SIGNALLED = 5,
};
