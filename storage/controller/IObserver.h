#pragma once
// Something that observes one subject. A subject calls the notify
// operations while it holds its own lock, so they must not call back into
// that subject other than for its name.

#include <cstdint>
#include <string>

#include "storage/controller/qroObservable.h"

class ISubject;

class IObserver {
public:
    virtual ~IObserver() = default;
    virtual int32_t init() = 0;
    virtual void notifyChange(ISubject* subject, qroObservableAspect aspect, std::string subjectName) = 0;
    virtual qroObservableStatus notifyAttach(ISubject* subject, qroObservableAspect aspect) = 0;
    virtual void notifyDetach(ISubject* subject, qroObservableAspect aspect) = 0;
    virtual std::string getObserverName() const = 0;
    virtual ISubject* getSubject() const = 0;
};
