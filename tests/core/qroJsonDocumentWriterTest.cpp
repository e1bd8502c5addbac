// The inventory document is written from the records' own texts; it must be
// byte for byte what the JSON library writes for the tree the records used
// to be gathered into (appended under each key, "Oem" and
// "TrustedPlatformModule" assigned), over records of every kind of value.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/qroJsonAggregator.h"
#include "core/qroRecordCache.h"

namespace {

using Section = qroJsonAggregator::Section;

// Values whose text the writer escapes, quotes or formats in its own way.
std::vector<Json::Value> variedRecords() {
    std::vector<Json::Value> records;
    Json::Value text(Json::objectValue);
    text["Model"] = "Ünïcödé 型号 \xF0\x9F\x92\xBE";  // two-, three- and four-byte UTF-8
    static const char controls[] = "tab\tnl\ncr\rbs\\quote\"nul\0end\x01\x1f\x7f";
    text["Controls"] = std::string(controls, sizeof controls - 1);  // the NUL inside counts
    text["Slash"] = "a/b</script>";
    text["Invalid"] = "bad \xC3 and \xFF\xFE bytes";
    text["Empty"] = "";
    text["zz last"] = "order";
    text["AA first"] = "order";
    records.push_back(text);

    Json::Value numbers(Json::objectValue);
    numbers["IntMax"] = std::numeric_limits<Json::Int64>::max();
    numbers["IntMin"] = std::numeric_limits<Json::Int64>::min();
    numbers["UIntMax"] = std::numeric_limits<Json::UInt64>::max();
    numbers["Negative"] = -1;
    numbers["Zero"] = 0;
    numbers["Real"] = 0.1;
    numbers["RealWhole"] = 3.0;
    numbers["RealSmall"] = -1.5e-300;
    numbers["RealLarge"] = 6.02214076e23;
    numbers["True"] = true;
    numbers["False"] = false;
    numbers["Null"] = Json::Value();
    records.push_back(numbers);

    Json::Value nested(Json::objectValue);
    nested["EmptyObject"] = Json::Value(Json::objectValue);
    nested["EmptyArray"] = Json::Value(Json::arrayValue);
    nested["Matrix"].append(Json::Value(Json::arrayValue));
    nested["Matrix"][0].append(1);
    nested["Matrix"][0].append("two");
    nested["Matrix"].append(Json::Value(Json::objectValue));
    nested["Matrix"][1]["Deep"]["Deeper"].append(Json::Value());
    nested["Status"]["State"] = "Online";
    nested["Status"]["Health"] = "OK";
    nested["Oem"]["Description"] = "PCI 0000:3b:00.0 r001u01p0i00";
    records.push_back(nested);

    records.push_back(Json::Value(Json::objectValue));  // a record with no members
    records.push_back(Json::Value("a bare string record"));
    records.push_back(Json::Value());                    // null
    return records;
}

// The document as the JSON library writes the gathered tree.
std::string libraryDocument(const std::map<std::string, std::vector<std::vector<Json::Value>>>& keys) {
    Json::Value body;
    for (const auto& [key, lists] : keys) {
        bool single = key == "Oem" || key == "TrustedPlatformModule";
        for (const auto& list : lists) {
            for (const Json::Value& record : list) {
                if (single)
                    body[key] = record;
                else
                    body[key].append(record);
            }
        }
    }
    if (body.isNull() || body.empty())
        return std::string();
    Json::Value wrapper(Json::objectValue);
    wrapper["HostDataCollection"] = body;
    return qroJsonAggregator::writeSingleLine(wrapper);
}

std::string writtenDocument(const std::map<std::string, std::vector<std::vector<Json::Value>>>& keys) {
    std::map<std::string, Section> sections;
    for (const auto& [key, lists] : keys) {
        for (std::vector<Json::Value> list : lists) {
            if (list.empty())
                continue;
            Section& section = sections[key];
            section.single = key == "Oem" || key == "TrustedPlatformModule";
            section.lists.push_back(qroJsonAggregator::writeRecordTexts(list));
        }
    }
    return qroJsonAggregator::writeDocument(sections);
}

TEST(qroJsonDocumentWriter, WritesWhatTheLibraryWritesForTheGatheredTree) {
    const std::vector<Json::Value> varied = variedRecords();
    std::vector<Json::Value> one(varied.begin(), varied.begin() + 1);
    std::vector<Json::Value> rest(varied.begin() + 1, varied.end());
    const std::map<std::string, std::vector<std::vector<Json::Value>>> cases[] = {
        {{"Drives", {varied}}},
        // Storage first, then NVMe, under the same keys.
        {{"Drives", {rest, one}}, {"StorageControllers", {one, rest}}},
        // Every key of a full body, in a map that orders them as the writer does.
        {{"Volumes", {one}}, {"StorageEnclosures", {rest}}, {"Oem", {rest}},
         {"FibreChannelDevices", {varied}}, {"EthernetDevices", {one}},
         {"StorageControllers", {varied}}, {"Drives", {rest}}, {"TrustedPlatformModule", {one}}},
        // An assigned key keeps its last record only, across lists too.
        {{"Oem", {varied, one}}},
        // Keys whose lists are empty are left out.
        {{"Drives", {{}}}, {"EthernetDevices", {one}}, {"Oem", {{}}}},
    };
    for (const auto& keys : cases) {
        std::string expected = libraryDocument(keys);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(expected, writtenDocument(keys));
    }
}

TEST(qroJsonDocumentWriter, NoRecordsNoDocument) {
    EXPECT_EQ("", writtenDocument({}));
    EXPECT_EQ("", writtenDocument({{"Drives", {{}}}, {"Oem", {{}}}}));
}

TEST(qroJsonDocumentWriter, ManyRecordsStayInOrder) {
    std::vector<Json::Value> drives;
    for (int i = 0; i < 500; ++i) {
        Json::Value r;
        r["Id"] = i;
        r["Name"] = "drive " + std::to_string(i);
        drives.push_back(r);
    }
    std::map<std::string, std::vector<std::vector<Json::Value>>> keys = {{"Drives", {drives}}};
    EXPECT_EQ(libraryDocument(keys), writtenDocument(keys));
}

// The cache keeps texts; a reader of values gets back records whose text
// is what was set, and texts are shared, not copied, between the current
// copy, the previous one and the readers.
TEST(qroRecordCache, KeepsEachRecordOnceAsItsText) {
    qroRecordCache cache;
    std::vector<Json::Value> records = variedRecords();
    std::vector<std::string> expected;
    for (const Json::Value& r : records)
        expected.push_back(qroJsonAggregator::writeSingleLine(r));

    cache.beginBuild();
    cache.set(2, records);
    cache.endBuild();

    qroRecordCache::Texts first, second;
    EXPECT_EQ(0, cache.handOut(2, first, "TEST"));
    EXPECT_EQ(0, cache.handOut(2, second, "TEST"));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(expected, *first);

    std::vector<Json::Value> values;
    EXPECT_EQ(0, cache.handOut(2, values, "TEST"));
    ASSERT_EQ(expected.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(expected[i], qroJsonAggregator::writeSingleLine(values[i])) << i;

    // While a build runs, readers get the list from before it, the same one.
    cache.beginBuild();
    cache.set(2, {Json::Value("new")});
    qroRecordCache::Texts during;
    EXPECT_EQ(1, cache.handOut(2, during, "TEST"));
    EXPECT_EQ(first.get(), during.get());
    cache.endBuild();
    qroRecordCache::Texts after;
    EXPECT_EQ(0, cache.handOut(2, after, "TEST"));
    ASSERT_NE(nullptr, after);
    EXPECT_EQ(std::vector<std::string>{"\"new\""}, *after);
    // The list a reader still holds stays whole after the cache moved on.
    EXPECT_EQ(expected, *first);

    qroRecordCache::Texts none;
    EXPECT_EQ(0, cache.handOut(3, none, "TEST"));
    EXPECT_EQ(nullptr, none);
    EXPECT_TRUE(cache.empty(3));
    EXPECT_FALSE(cache.empty(2));
}

} // namespace
