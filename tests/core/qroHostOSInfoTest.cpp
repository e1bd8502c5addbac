// The host inventory records are plain values: fresh ones are empty, copies
// share nothing, and the embedded records are reached by reference.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/qroCollectionInfo.h"
#include "core/qroHostOSInfo.h"

// Checks that the host inventory records behave as values: a fresh record reads as empty strings,
// zeros and an empty list, and a copied record is independent. The embedded address and memory
// records are the exception, since their getters return references through which a caller changes
// the owner.
TEST(qroHostOSInfoTest, NeverFilledRecordIsEmpty) {
    qroHostOSInfo info;
    EXPECT_EQ("", info.getHostName());
    EXPECT_EQ("", info.getOSName());
    EXPECT_EQ("", info.getQroSwVersion());
    EXPECT_EQ(0, info.getOSType());
    EXPECT_EQ(0L, info.getCrashKernelMemBytes());
    EXPECT_TRUE(info.getIPv4Addresses().getIPv4Address().empty());
    EXPECT_EQ(0.0, info.getOSMemorySummary().getTotalSystemMemGiB());
    EXPECT_EQ(0.0, info.getOSMemorySummary().getTotalFreeSystemMemoryGiB());

    qroCollectionInfo collection;
    EXPECT_EQ("", collection.getCollectionType());
    EXPECT_EQ(0, collection.getCollectionFrequencyMin());
    EXPECT_EQ("", collection.getLastCollection());
}

TEST(qroHostOSInfoTest, ReturnedListIsACopyEmbeddedRecordsAreShared) {
    qroHostOSInfo info;
    info.setIPv4Addresses({"10.0.0.1"});
    info.setOSMemorySummary(64.0, 12.0);

    std::vector<std::string> copy = info.getIPv4Addresses().getIPv4Address();
    // Grows only the local vector; the record must still hold its one address.
    copy.push_back("10.0.0.2");
    EXPECT_EQ(std::vector<std::string>{"10.0.0.1"}, info.getIPv4Addresses().getIPv4Address());

    // The setter acts on the record inside info. If the getter returned it by value, this change
    // would be lost.
    info.getIPv4Addresses().setIPv4Address({"192.168.1.5"});
    info.getOSMemorySummary().setTotalFreeSystemMemGiB(3.0);
    EXPECT_EQ(std::vector<std::string>{"192.168.1.5"}, info.getIPv4Addresses().getIPv4Address());
    // Only the free size was set again, so the total must keep its 64.
    EXPECT_EQ(64.0, info.getOSMemorySummary().getTotalSystemMemGiB());
    EXPECT_EQ(3.0, info.getOSMemorySummary().getTotalFreeSystemMemoryGiB());
}

TEST(qroHostOSInfoTest, CopySharesNothing) {
    qroHostOSInfo original;
    original.setHostName("esx-01");
    original.setIPv4Addresses({"10.0.0.1"});
    original.setOSMemorySummary(64.0, 12.0);

    qroHostOSInfo copy = original;
    copy.setHostName("esx-02");
    copy.getIPv4Addresses().setIPv4Address({"10.9.9.9"});
    copy.getOSMemorySummary().setTotalSystemMemGiB(1.0);

    EXPECT_EQ("esx-01", original.getHostName());
    EXPECT_EQ(std::vector<std::string>{"10.0.0.1"}, original.getIPv4Addresses().getIPv4Address());
    EXPECT_EQ(64.0, original.getOSMemorySummary().getTotalSystemMemGiB());
}
