// A storage stop while a pass runs over a slow library: the pass ends at the
// library command after the stop, and the cache stays as it was before it.
// Alone in its program: the factory's shutdown observer stays told.

#include "qroMegaRAIDTestSupport.h"

#include "storage/controller/qroSubjectShutdownNotifier.h"

#include <chrono>
#include <future>
#include <thread>

namespace {

class MegaRAIDStop : public qroMegaRAIDTest {};

TEST_F(MegaRAIDStop, AStopEndsAPassOverASlowLibraryAtTheNextCommand) {
    Json::Value s = qroSampleScenario();
    ASSERT_EQ(bind(s), 1);
    std::vector<IqroStorageController*> first = pass();
    ASSERT_EQ(first.size(), 2u);
    releaseAll(first);
    const size_t drives = cache->getPDInventoryForCtrl(0).size();
    ASSERT_GT(drives, 0u);

    // Every command now takes 100 ms; a whole pass is some 40 of them.
    s["delayMs"] = 100;
    s["controllers"][0]["serial"] = "SKC-CHANGED";
    s["controllers"][0]["drives"].resize(1);
    ASSERT_EQ(control->load(qroJsonText(s).c_str()), 0);
    qroSubjectShutdownNotifier notifier("SAS_RM");
    ASSERT_TRUE(factory->initialize(&notifier));
    std::future<std::vector<IqroStorageController*>> passing = std::async(std::launch::async, [this] {
        std::vector<IqroStorageController*> out;
        factory->discoverControllers(out);
        return out;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (control->commands() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(control->commands(), 3u);
    log.clear();
    notifier.signalSubjectShutdown();
    const unsigned atStop = control->commands();
    std::vector<IqroStorageController*> second = passing.get();

    EXPECT_LE(control->commands(), atStop + 1) << "no command after the one in flight";
    EXPECT_TRUE(log.has(LOG_INFO, "LSI_INTERF",
                        "Storage library cache rebuild stopped: shutdown in progress; the cache stays as it was."));
    const std::vector<qroStoreLibInterface::CTRL_INFO> controllers = cache->getControllerCollection();
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(controllers[0].serialNumber, "SKC4060812");
    EXPECT_EQ(cache->getPDInventoryForCtrl(0).size(), drives);
    releaseAll(second);
}

} // namespace
