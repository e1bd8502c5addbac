#pragma once
// A manager's JSON records by inventory type, with the copy kept from before
// the running build so readers never wait for a build: while one runs, or
// while the cache lock is held, they get the previous copy.
//
// Each record is kept once, as its compact JSON text (what the inventory
// document carries, a fraction of a jsoncpp value's size); the current and
// the previous copy, and the readers of a push, share one immutable list.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <json/json.h>

#include "core/qroResourceManager.h"

class qroRecordCache {
public:
    using Texts = std::shared_ptr<const qroRecordTexts>;

    // The current records become the previous copy; a build is running.
    void beginBuild();
    // Replaces the records of a type (during a build).
    void set(int type, std::vector<Json::Value> records);
    // The same from texts made one record at a time with text(), so that no
    // list of jsoncpp values (the larger form) is held whole.
    void set(int type, qroRecordTexts texts);
    // A record's text as the cache keeps it.
    static std::string text(const Json::Value& record);
    // The build is over; the previous copy is the current one again.
    void endBuild();

    bool building() const { return buildRunning.load(); }
    bool empty(int type);

    // Replaces records with the type's current records (0), or with the
    // previous copy while a build runs or the cache lock is taken (1; the
    // debug line is written under module).
    int handOut(int type, std::vector<Json::Value>& records, const char* module);
    // The same records as their texts, shared rather than copied.
    int handOut(int type, Texts& texts, const char* module);

private:
    std::mutex cacheLock;     // current
    std::mutex previousLock;  // previous; taken before cacheLock
    std::map<int, Texts> current;
    std::map<int, Texts> previous;
    std::atomic<bool> buildRunning{false};
};
