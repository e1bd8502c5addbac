#pragma once
// A manager's JSON records by inventory type, with the copy kept from before
// the running build so readers never wait for a build: while one runs, or
// while the cache lock is held, they get the previous copy.

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include <json/json.h>

class qroRecordCache {
public:
    // Saves the current records as the previous copy; a build is running.
    void beginBuild();
    // Replaces the records of a type (during a build).
    void set(int type, std::vector<Json::Value> records);
    void endBuild();

    bool building() const { return buildRunning.load(); }
    bool empty(int type);

    // Replaces records with the type's current records (0), or with the
    // previous copy while a build runs or the cache lock is taken (1; the
    // debug line is written under module).
    int handOut(int type, std::vector<Json::Value>& records, const char* module);

private:
    std::mutex cacheLock;     // current
    std::mutex previousLock;  // previous; taken before cacheLock
    std::map<int, std::vector<Json::Value>> current;
    std::map<int, std::vector<Json::Value>> previous;
    std::atomic<bool> buildRunning{false};
};
