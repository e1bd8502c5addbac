/*
 * Plays the part of storage controllers and their factory without any hardware. A controller fills
 * the base class's records in its constructor, and its discovery overrides hand those records back
 * or fail on request. The factory keeps such controllers in the base class's list and passes
 * discovery and shutdown on to the base. A test builds a controller, adds it to the factory, sets
 * the public switches and then reads the counters. The counters are atomic and can be read while
 * another thread works; the switches are plain fields, so set them before other threads use the
 * object.
 */
#pragma once
// A storage controller factory and controllers that answer from records
// built in memory, for the storage manager's tests and benchmark.

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "storage/controller/qroStorageController.h"
#include "storage/controller/qroStorageControllerFactory.h"
#include "qroWait.h"

// Holds every discovery that reaches it while closed.
class qroFakeGate {
public:
    // Leaves the arrival count alone. Arrivals add up over the gate's life, so after a second
    // close a test has to wait for the new total.
    void close() {
        std::lock_guard<std::mutex> lock(mutex);
        open = false;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cond.notify_all();
    }
    // Counts the caller before blocking it, so a test can learn that a discovery is held here
    // while the gate is still closed. An open gate counts the caller too and lets it straight
    // through.
    void pass() {
        std::unique_lock<std::mutex> lock(mutex);
        ++arrived;
        // Held discoveries and the waiting test share one condition variable, so waking a single
        // thread could pick one whose own condition is still false.
        cond.notify_all();
        cond.wait(lock, [this] { return open; });
    }
    // Waits until count discoveries have arrived.
    bool awaitArrivals(int count) {
        // Gives false when qroPatience runs out first, so a discovery that never comes fails the
        // test instead of hanging it.
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, qroPatience, [&] { return arrived >= count; });
    }

private:
    std::mutex mutex;
    std::condition_variable cond;
    bool open = true;
    int arrived = 0;
};

class qroFakeStorageController : public qroStorageController {
public:
    // Names the one discovery step that returns -1. That step leaves its output argument
    // untouched, and the other steps go on working.
    enum FailingStep { NONE, INVENTORY, DRIVES, VOLUMES, ENCLOSURES };

    // A MegaRAID-family controller with drives drives and volumes volumes,
    // each volume made of the next two drives.
    qroFakeStorageController(const std::string& serial, int drives, int volumes,
                             std::atomic<int>* destroyed = nullptr)
        : destroyed(destroyed) {
        familyFlags = 2;
        // Present from the start: switching its events on announces nothing.
        foundOnFirstDiscoveryPass = true;
        controllerInfo.setModel("Fake RAID 9560-16i");
        controllerInfo.setSerialNumber(serial);
        controllerInfo.setPartNumber("P-" + serial);
        controllerInfo.setFirmwareVersion("5.2.0");
        controllerInfo.setProtocol("SAS");
        controllerInfo.setManufacturer("Broadcom");
        controllerInfo.setDescription("0000:3b:00.0");
        controllerInfo.setPhysicalLocation("0001020300000000");
        controllerInfo.setState(QRO_STATE_RUNNING);
        controllerInfo.setHealth(QRO_HEALTH_OK);
        // Serial numbers tie the records together: the volumes below name their members by the
        // same serial-D-index text.
        for (int i = 0; i < drives; ++i) {
            qroDiskInfo drive;
            drive.setSerialNumber(serial + "-D" + std::to_string(i));
            drive.setPartNumber("DP" + std::to_string(i));
            drive.setModel("FAKE-SSD-960");
            drive.setCapacityBytes(960197124096UL);
            drive.setProtocol("SATA");
            drive.setMediaType("SSD");
            drive.setRevision("R1");
            drive.setManufacturer("Fake");
            drive.setSlot(std::to_string(i));
            // The last two hex digits are the index: drive 10 ends in 0A. From index 256 on the
            // endings repeat.
            drive.setPhysicalLocation("00010203000000" + hex2(i));
            drive.setState(QRO_STATE_RUNNING);
            drive.setHealth(QRO_HEALTH_OK);
            physicalDrives.push_back(drive);
        }
        for (int v = 0; v < volumes; ++v) {
            qroLogicalDiskInfo volume;
            volume.setDurableName(serial + "-V" + std::to_string(v));
            volume.setRAIDLevel("RAID1");
            volume.setCapacityBytes(960197124096UL);
            // Volume v takes drives 2v and 2v + 1, as far as they exist. With 3 drives, volume 0
            // gets D0 and D1, volume 1 gets D2 alone, and volume 2 has no members.
            for (int m = 2 * v; m < 2 * v + 2 && m < drives; ++m)
                volume.addPhysicalDisk(serial + "-D" + std::to_string(m));
            volume.setDeviceName("");
            volume.setHostControllerPhysicalLocation("0001020300000000");
            volume.setState(QRO_STATE_OPTIMAL);
            volume.setHealth(QRO_HEALTH_OK);
            logicalDisks.push_back(volume);
        }
    }
    // Lets a test see when the object is really freed. The counter belongs to the caller and must
    // outlive the controller.
    ~qroFakeStorageController() override {
        if (destroyed)
            ++*destroyed;
    }

    int discoverInventory(qroStorageControllerInfo& info) override {
        // Counted before the gate, so a discovery held there already shows, and so does one that
        // goes on to fail. The failing switch is read after the gate lets go.
        ++discoveries;
        if (gate)
            gate->pass();
        // What it holds, not the generic controller's sysfs discovery.
        if (failing == INVENTORY)
            return -1;
        getInventory(info);
        return 0;
    }
    int discoverPhysicalDiskInventory(std::vector<qroDiskInfo>& drives) override {
        if (failing == DRIVES)
            return -1;
        getPhysicalDrivesInventory(drives);
        return 0;
    }
    int discoverLogicalDiskInventory(std::vector<qroLogicalDiskInfo>& volumes) override {
        if (failing == VOLUMES)
            return -1;
        getLogicalDiskInventory(volumes);
        return 0;
    }
    int discoverStorageEnclosureInventory(std::vector<qroStorageEnclosureInfo>& enclosures) override {
        if (failing == ENCLOSURES)
            return -1;
        getStorageEnclosureInventory(enclosures);
        return 0;
    }
    bool enableEvents() override {
        ++enables;
        return qroStorageController::enableEvents();
    }
    // Answers from the switch, whatever enableEvents returned, so a test can have a controller
    // whose events stay off after being enabled.
    bool isEventsEnabled() override { return eventsWork; }
    void poll() override { ++polls; }

    void addEnclosure(const qroStorageEnclosureInfo& enclosure) {
        // The constructor makes no enclosures, so a test that wants some adds them here. The base
        // class's lock is held while the list changes.
        std::lock_guard<std::recursive_mutex> lock(controllerLock);
        storageEnclosures.push_back(enclosure);
    }

    std::atomic<int> discoveries{0};
    std::atomic<int> enables{0};
    std::atomic<int> polls{0};
    FailingStep failing = NONE;
    bool eventsWork = true;
    // Not owned. It must outlive each discovery that passes through it; null means discoveries are
    // not held.
    qroFakeGate* gate = nullptr;

private:
    static std::string hex2(int i) {
        // Two digits and the terminating zero. The mask keeps larger numbers from needing a third
        // digit: 256 gives 00.
        char text[3];
        snprintf(text, sizeof text, "%02X", i & 0xFF);
        return text;
    }
    std::atomic<int>* destroyed;
};

class qroFakeStorageFactory : public qroStorageControllerFactory {
public:
    qroFakeStorageFactory() : qroStorageControllerFactory("FAKE_FACTORY") {}

    // The list takes the controller's creation reference.
    qroFakeStorageController* add(qroFakeStorageController* controller) {
        // Handing the same pointer back lets a test create, add and keep a controller in one
        // expression.
        std::lock_guard<std::recursive_mutex> lock(controllerListLock);
        controllerList.push_back(controller);
        return controller;
    }
    int discoverControllers(std::vector<IqroStorageController*>& out) override {
        ++discoveries;
        int status = qroStorageControllerFactory::discoverControllers(out);
        // A failWith of 0 or more has no effect, and the base class's status is returned.
        return failWith < 0 ? failWith : status;
    }
    void poll() override { ++polls; }
    void shutdownFactory() override {
        ++shutdowns;
        qroStorageControllerFactory::shutdownFactory();
    }
    // Hands out the public vector itself, which is empty unless the test fills it.
    std::vector<ControllerModel>& getSupportedControllerModels() override { return models; }

    std::atomic<int> discoveries{0};
    std::atomic<int> polls{0};
    std::atomic<int> shutdowns{0};
    // A negative status returned after the list was handed out all the same.
    int failWith = 0;
    std::vector<ControllerModel> models;
};
