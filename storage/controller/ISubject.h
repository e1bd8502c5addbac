/*
 * A pure interface that ties an observer to an aspect: attach takes both and answers with a
 * status, detach takes just the observer.
 */
#pragma once
// Something observers attach to for an aspect.

#include <cstddef>
#include <string>

#include "storage/controller/qroObservable.h"

class IObserver;

class ISubject {
public:
    virtual ~ISubject() = default;
    virtual qroObservableStatus attach(IObserver* observer, qroObservableAspect aspect) = 0;
    virtual void detach(IObserver* observer) = 0;
    virtual size_t getObserverCount() = 0;
    virtual std::string getSubjectName() const = 0;
};
