#pragma once
// Root of the host data-source interfaces.

class qroOSAbstractInterface {
public:
    virtual ~qroOSAbstractInterface() = default;
};
