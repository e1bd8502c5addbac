#pragma once
// Status part of the storage records: the state and health last discovered
// and the pair the last event about the unit reported.

#include "common/qroTables.h"
#include "storage/model/qroInventoryBase.h"

class qroStatusInfo : public virtual qroInventoryBase {
public:
    // {"State", "Health"} by name; the event pair is never rendered.
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;

    virtual QRO_RESOURCE_STATE getState() const { return State; }
    virtual void setState(QRO_RESOURCE_STATE state) { State = state; }
    virtual QRO_RESOURCE_HEALTH getHealth() const { return Health; }
    virtual void setHealth(QRO_RESOURCE_HEALTH health) { Health = health; }
    virtual QRO_RESOURCE_STATE getEventState() const { return EventState; }
    virtual void setEventState(QRO_RESOURCE_STATE state) { EventState = state; }
    virtual QRO_RESOURCE_HEALTH getEventHealth() const { return EventHealth; }
    virtual void setEventHealth(QRO_RESOURCE_HEALTH health) { EventHealth = health; }

protected:
    QRO_RESOURCE_STATE State = QRO_STATE_UNKNOWN;
    QRO_RESOURCE_HEALTH Health = QRO_HEALTH_UNKNOWN;
    QRO_RESOURCE_STATE EventState = QRO_STATE_UNKNOWN;
    QRO_RESOURCE_HEALTH EventHealth = QRO_HEALTH_UNKNOWN;
};
