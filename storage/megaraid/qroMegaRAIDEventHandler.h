#pragma once
// The handler registered with the storage library: filters a decoded
// firmware event and hands it to every MegaRAID controller it names. Runs on
// the library's event thread, one event at a time.

struct QRO_SAS_EVENT_DETAIL;

void handleEvent(QRO_SAS_EVENT_DETAIL* event);
