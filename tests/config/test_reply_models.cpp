/*
 * Checks how reply models built from parsed JSON tolerate loose reply shapes.
 * modelObjectWithDictionary accepts Table as a list or as a single object, and skips entries in
 * the list that are not objects. Numbers, flags and texts are read from strings, numbers or null.
 * dictionaryRepresentation writes numeric fields back as numbers, leaves out fields that were
 * never set, and round-trips through modelObjectWithDictionary.
 */
#include "config/reply_models.h"

#include <gtest/gtest.h>

using namespace velmora;
using nlohmann::json;

TEST(ReplyModels, TableListsAndSingleObjects) {
    // records and paging are the expected sizes of table() and table1(). present is true for every
    // object reply here, even when Table is null or a plain string, and false for arrays and bare
    // texts.
    struct Case { json reply; size_t records; size_t paging; bool present; };
    const Case cases[] = {
        {json::parse(R"({"Table":[{"SignKey":"k1"}],"Table1":[{"pagecount":3}]})"), 1, 1, true},
        {json::parse(R"({"Table":{"SignKey":"k1"}})"), 1, 0, true},                       // one object, not a list
        {json::parse(R"({"Table":[{"SignKey":"a"},"text",3,null,{"SignKey":"b"}]})"), 2, 0, true},
        {json::parse(R"({"Table":null,"Table1":"x"})"), 0, 0, true},
        {json::parse(R"({"Table":"k"})"), 0, 0, true},
        {json::parse(R"([{"Table":[{"SignKey":"k"}]}])"), 0, 0, false},                   // not a dictionary
        {json("text"), 0, 0, false},
    };
    for (const Case& c : cases) {
        AppInfoBase base = AppInfoBase::modelObjectWithDictionary(c.reply);
        EXPECT_EQ(base.table().size(), c.records) << c.reply;
        EXPECT_EQ(base.table1().size(), c.paging) << c.reply;
        EXPECT_EQ(base.hasTable(), c.present) << c.reply;
    }
    // Case 2 mixes two objects with a string, a number and null. Only the objects become records,
    // in their original order, so index 0 is "a" and index 1 is "b".
    AppInfoBase mixed = AppInfoBase::modelObjectWithDictionary(cases[2].reply);
    EXPECT_EQ(mixed.table()[0].signKey(), "a");
    EXPECT_EQ(mixed.table()[1].signKey(), "b");
}

TEST(ReplyModels, NumberFlagAndNullReadings) {
    // Each reading takes the first record of a one-element Table. at(0) throws if no record was
    // produced, so such a case fails instead of reading past the end.
    auto record = [](const char* text) { return AppInfoBase::modelObjectWithDictionary(json::parse(text)).table().at(0); };
    EXPECT_EQ(record(R"({"Table":[{"id":"42"}]})").tableIdentifier(), 42);
    EXPECT_EQ(record(R"({"Table":[{"id":7.5}]})").tableIdentifier(), 7.5);
    EXPECT_EQ(record(R"({"Table":[{"id":null}]})").tableIdentifier(), 0);
    EXPECT_FALSE(record(R"({"Table":[{}]})").isWifiUpdate());
    EXPECT_TRUE(record(R"({"Table":[{"IsWifiUpdate":true}]})").isWifiUpdate());
    EXPECT_TRUE(record(R"({"Table":[{"IsWifiUpdate":1}]})").isWifiUpdate());
    // Flags accept true, 1 and the text "YES" alike, while a missing key or the text "0" reads as
    // false.
    EXPECT_TRUE(record(R"({"Table":[{"IsWifiUpdate":"YES"}]})").isWifiUpdate());
    EXPECT_FALSE(record(R"({"Table":[{"IsWifiUpdate":"0"}]})").isWifiUpdate());
    EXPECT_FALSE(record(R"({"Table":[{"SignKey":null}]})").signKey().has_value());
    // A null SignKey is absent rather than empty, and a numeric SignKey is turned into its decimal
    // text.
    EXPECT_EQ(record(R"({"Table":[{"SignKey":123}]})").signKey(), "123");
}

TEST(ReplyModels, LaunchImageRecordAndRepresentation) {
    LaunchImageBase base = LaunchImageBase::modelObjectWithDictionary(json::parse(
        R"({"Table":[{"iconurl":"http://i/a.png","remark":"3","iconlink":"http://l/","apps_id":"100"}],"Table1":[{"pagecount":1}]})"));
    const LaunchImageTable& ad = base.table().at(0);
    EXPECT_EQ(ad.iconurl(), "http://i/a.png");
    EXPECT_EQ(ad.remark(), "3");
    EXPECT_EQ(ad.iconlink(), "http://l/");
    EXPECT_EQ(ad.appsId(), 100);
    json rep = base.dictionaryRepresentation();
    EXPECT_EQ(rep["Table"][0]["iconurl"], "http://i/a.png");
    // apps_id arrived as the string "100" but is written back as the number 100.0. typename was
    // never set, so it is left out rather than written as null.
    EXPECT_EQ(rep["Table"][0]["apps_id"], 100.0);
    EXPECT_FALSE(rep["Table"][0].contains("typename"));
    EXPECT_EQ(rep["Table1"][0]["pagecount"], 1.0);
    EXPECT_EQ(LaunchImageBase::modelObjectWithDictionary(rep).dictionaryRepresentation(), rep);
    // A reply that is not an object yields an empty model, whose representation is an empty
    // object.
    EXPECT_EQ(LaunchImageBase::modelObjectWithDictionary(json(3)).dictionaryRepresentation(), json::object());
}

TEST(ReplyModels, LocationSampleIsPlainTexts) {
    // MyLocBase keeps its fields as the exact texts they were set to, with no number parsing.
    MyLocBase sample;
    sample.set_locLat("31.2");
    sample.set_locLon("121.5");
    sample.set_locTime("2026-12-12 10:00:00");
    EXPECT_EQ(sample.locLat(), "31.2");
    EXPECT_EQ(sample.locLon(), "121.5");
}
