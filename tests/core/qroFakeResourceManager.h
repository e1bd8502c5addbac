#pragma once
// A resource manager whose answers the test sets: readiness per query,
// records per inventory type, and an init that holds its thread until the
// stop request, as the real managers do. Calls are recorded in an optional
// shared journal so tests can see the order across managers.

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/qroManagerLoop.h"
#include "core/qroResourceManager.h"

class qroCallJournal {
public:
    void add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
    }
    std::vector<std::string> entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

class qroFakeResourceManager : public qroResourceManager {
public:
    explicit qroFakeResourceManager(std::string name = "fake", qroCallJournal* journal = nullptr)
        : name_(std::move(name)), journal_(journal) {}
    ~qroFakeResourceManager() = default;

    // Readiness: ready from this query on (-1: never ready).
    void readyFrom(int iteration) { readyFrom_ = iteration; }
    // Records handed out for a type (0 is getInventoryJsonObject).
    void setRecords(int type, std::vector<Json::Value> records) {
        std::lock_guard<std::mutex> lock(mutex_);
        records_[type] = std::move(records);
    }

    void cacheBuild() override {
        note("cacheBuild");
        finishCacheBuild("fake requesting cache push", "FAKE_RM", __LINE__);
    }
    void stopResourceManagerJob() override {
        note("stop");
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
            cond_.notify_all();
        }
        if (awaitsAcknowledgement_)
            qroManagerLoop::awaitStopAcknowledgement(ackMutex_, ackCond_, acknowledged_, "FAKE_RM", __LINE__,
                                                     "fake stop not acknowledged within %lld ms");
    }
    // The stop waits for an acknowledgement of the loop, as the storage and
    // NVMe managers' do; a held loop never gives it.
    void awaitAcknowledgementAtStop() { awaitsAcknowledgement_ = true; }
    void init() override {
        note("init");
        startInventory();
        note("ended");
    }
    void startInventory() override {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait(lock, [this] { return stopped_ && !held_; });
    }
    // Holds init, stop or not, until release(): a manager stuck in a call.
    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        cond_.notify_all();
    }
    int getInventoryJsonObject(std::vector<Json::Value>& records) override {
        return handOut(0, records);
    }
    int getInventoryJsonObject2(int type, std::vector<Json::Value>& records) override {
        return handOut(type, records);
    }
    bool isRunning() override { return cacheReady.load(); }
    bool isInventoryReady(int iteration) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queries_.push_back(iteration);
        }
        if (readyFrom_ >= 0 && iteration >= readyFrom_)
            cacheReady.store(true);
        return answerInventoryReady(iteration, "fake cache status %d", "FAKE_RM", __LINE__);
    }

    std::vector<int> queries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return queries_;
    }
    std::vector<int> typesAsked() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return typesAsked_;
    }

private:
    int handOut(int type, std::vector<Json::Value>& records) {
        std::lock_guard<std::mutex> lock(mutex_);
        typesAsked_.push_back(type);
        auto found = records_.find(type);
        records = found == records_.end() ? std::vector<Json::Value>() : found->second;
        return 0;
    }
    void note(const std::string& what) {
        if (journal_ != nullptr)
            journal_->add(name_ + ":" + what);
    }

    std::string name_;
    qroCallJournal* journal_;
    int readyFrom_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    bool stopped_ = false;
    bool held_ = false;
    bool awaitsAcknowledgement_ = false;
    std::mutex ackMutex_;
    std::condition_variable ackCond_;
    bool acknowledged_ = false;
    std::map<int, std::vector<Json::Value>> records_;
    std::vector<int> queries_;
    std::vector<int> typesAsked_;
};
