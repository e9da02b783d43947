/*
 * Tests the answers the bridge gives pages. Device facts become a model name, a battery text and a
 * device-information JSON whose keys keep their order and which strippedJson compacts for the
 * page. Location permission and installed map apps become one-line JSON answers.
 * installImmediateAnswerHandlers puts a handler into a BridgeCommandRegistry for each source set
 * in an ImmediateAnswerSources. Dispatching a command then writes one "name('value')" script into
 * the RecordingContext at once, and a source left unset gets no handler. The push client id is
 * read from the user defaults key "MYCLIENTID", either as a copy or as a lent view.
 */
#include "bridge/bridge_answers.h"
#include "bridge/bridge_reply.h"
#include "plugin/feature_answers.h"

#include "support/temp_folder.h"

#include "support/recording_bridge_context.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmora;

namespace {

using test::RecordingContext;

// Identifier "iPhone7,1" is expected to come out as "iPhone 6 Plus", and battery state 2 with
// level 0.57 as "Charging,57". vendorIdentifier is optional, and the locked case below clears it.
DeviceFacts sampleDevice() {
    DeviceFacts facts;
    facts.name = "Li's desk";
    facts.model = "iPhone";
    facts.systemVersion = "9.3";
    facts.machineIdentifier = "iPhone7,1";
    facts.vendorIdentifier = "6A3B9C1E-0000-4000-8000-000000000001";
    facts.batteryState = 2;
    facts.batteryLevel = 0.57f;
    return facts;
}

}  // namespace

// Identifiers that are not in the table come back unchanged: "iPhone9,1", the lower-case "ipad4,3"
// (so the lookup is case-sensitive) and the empty string. Both simulator architectures map to one
// name.
TEST(DeviceAnswer, ModelNames) {
    struct Case {
        const char* identifier;
        const char* name;
    };
    const Case cases[] = {
        {"iPad4,3", "iPad Air"},       {"x86_64", "Simulator"},       {"i386", "Simulator"},
        {"iPhone9,1", "iPhone9,1"},    {"iPad3,1", "iPad 3(WiFi)"},   {"iPad3,4", "iPad 4 (WiFi)"},
        {"iPhone3,2", "Verizon iPhone 4"}, {"iPhone5,4", "iPhone 5C"}, {"iPad4,9", "iPad mini 3"},
        {"ipad4,3", "ipad4,3"},        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(deviceModelName(c.identifier), c.name) << c.identifier;
}

// States 0, 1, 2 and 3 give UnKnow, Unplugged, Charging and Full, and any other state, such as 7,
// gives UnKnow. The level is multiplied by 100 and rounded, so -1.0 gives -100 and 0.125 gives
// 12.5, which becomes 12.
TEST(DeviceAnswer, Battery) {
    EXPECT_EQ(batteryText(0, -1.0f), "UnKnow,-100");
    EXPECT_EQ(batteryText(2, 0.57f), "Charging,57");
    EXPECT_EQ(batteryText(3, 1.0f), "Full,100");
    EXPECT_EQ(batteryText(1, 0.0f), "Unplugged,0");
    EXPECT_EQ(batteryText(1, 0.125f), "Unplugged,12");  // 12.5 rounds half to even like "%.f"
    EXPECT_EQ(batteryText(7, 0.5f), "UnKnow,50");
}

// strippedJson removes every whitespace character, including those inside string values: the space
// in the name value and the spaces in "iPhone 6 Plus" are gone in the expected text.
TEST(DeviceAnswer, JsonInKeyOrderAndStrippedForThePage) {
    const std::string pretty = deviceInfoAnswer(sampleDevice());
    EXPECT_NE(pretty.find('\n'), std::string::npos) << "pretty-printed";
    auto parsed = nlohmann::ordered_json::parse(pretty);
    std::vector<std::string> keys;
    for (auto& [key, value] : parsed.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "type", "version", "device", "uuid", "battery"}));
    EXPECT_EQ(parsed["device"], "iPhone 6 Plus");
    EXPECT_EQ(parsed["battery"], "Charging,57");
    EXPECT_EQ(strippedJson(pretty),
              "{\"name\":\"Li'sdesk\",\"type\":\"iPhone\",\"version\":\"9.3\",\"device\":\"iPhone6Plus\","
              "\"uuid\":\"6A3B9C1E-0000-4000-8000-000000000001\",\"battery\":\"Charging,57\"}");

    // With no vendor identifier, both "uuid" and "battery" drop out of the answer, not only
    // "uuid".
    DeviceFacts locked = sampleDevice();
    locked.vendorIdentifier.reset();
    EXPECT_EQ(strippedJson(deviceInfoAnswer(locked)),
              "{\"name\":\"Li'sdesk\",\"type\":\"iPhone\",\"version\":\"9.3\",\"device\":\"iPhone6Plus\"}");
}

// "true" comes only from enabled services with state 0, 3 or 4. A disabled service, or an unknown
// state such as 9, always gives "false".
TEST(DeviceAnswer, LocationPermission) {
    struct Case {
        bool enabled;
        int state;
        const char* word;
    };
    const Case cases[] = {{true, 0, "true"},   {true, 1, "false"},  {true, 2, "false"}, {true, 3, "true"},
                          {true, 4, "true"},   {false, 0, "false"}, {false, 3, "false"}, {false, 4, "false"},
                          {true, 9, "false"}};
    for (const Case& c : cases) {
        EXPECT_EQ(strippedJson(locationPermissionAnswer(c.enabled, c.state)),
                  std::string("{\"gps\":\"") + c.word + "\"}")
            << c.enabled << " " << c.state;
    }
}

// The word for an installed app is "ture", as it stands. Keys always come in the order bMap, aMap,
// gMap, whichever apps are present.
TEST(DeviceAnswer, MapApps) {
    EXPECT_EQ(strippedJson(mapAppsAnswer(true, false, false)), "{\"bMap\":\"ture\",\"aMap\":\"false\",\"gMap\":\"false\"}");
    EXPECT_EQ(strippedJson(mapAppsAnswer(false, true, true)), "{\"bMap\":\"false\",\"aMap\":\"ture\",\"gMap\":\"ture\"}");
}

// The Wi-Fi source answers through a callback, and its nullopt becomes '(null)'. The contacts text
// has its whitespace stripped before the reply. In each call the text is the reply function's
// name.
TEST(ImmediateAnswers, AnswerTheReplyFunctionAtOnce) {
    BridgeCommandRegistry registry;
    ImmediateAnswerSources sources;
    sources.vendorIdentifier = [] { return std::optional<std::string>("UUID-1"); };
    sources.wifiNetworkName = [](auto answer) { answer(std::nullopt); };
    sources.weChatInstalled = [] { return true; };
    sources.allContacts = [] { return std::string("\n [\n  {\r\n    \"name\" : \"Wang Wu\"\n  }\n]\n "); };
    installImmediateAnswerHandlers(registry, sources);

    RecordingContext page;
    struct Call {
        const char* command;
        const char* text;
        const char* script;
    };
    const Call calls[] = {
        {"GetDeviceInformation", "onId", "onId('UUID-1')"},
        {"GetWifiSsid", "onSsid", "onSsid('(null)')"},
        {"isWXAppInstalled", "onWx", "onWx('1')"},
        {"ContactAll", "onAll", "onAll('[{\"name\":\"WangWu\"}]')"},
    };
    for (const Call& c : calls) {
        page.scripts.clear();
        EXPECT_EQ(registry.dispatch(page, c.command, c.text), DispatchOutcome::Ran) << c.command;
        EXPECT_EQ(page.scripts, std::vector<std::string>{c.script}) << c.command;
    }

    // No source given: no handler, no answer.
    EXPECT_FALSE(registry.hasHandler("GetClientIDOfGetui"));
    // A refused reply name answers nothing.
    page.scripts.clear();
    // The text holds a quote and parentheses, so it is refused as a reply name. The handler still
    // reports Ran but writes no script.
    EXPECT_EQ(registry.dispatch(page, "GetDeviceInformation", "x');evil('"), DispatchOutcome::Ran);
    EXPECT_TRUE(page.scripts.empty());
    // Legacy pages reach the legacy commands only.
    RecordingContext legacy(WebEngine::Legacy);
    EXPECT_EQ(registry.dispatch(legacy, "GetDeviceInformation", "onId"), DispatchOutcome::Ran);
    EXPECT_EQ(registry.dispatch(legacy, "GpsState", "onGps"), DispatchOutcome::NotInLegacyEngine);
    EXPECT_EQ(legacy.scripts, std::vector<std::string>{"onId('UUID-1')"});
}

// storedPushClientId reads "MYCLIENTID" at each call. Before the key is set, the answer is
// '(null)'.
TEST(ImmediateAnswers, PushClientIdFromTheUserDefaults) {
    test::AppSandbox sandbox;
    BridgeCommandRegistry registry;
    ImmediateAnswerSources sources;
    sources.pushClientId = storedPushClientId;
    installImmediateAnswerHandlers(registry, sources);

    RecordingContext page;
    registry.dispatch(page, "GetClientIDOfGetui", "onClient");
    UserDefaults::standard().setString("MYCLIENTID", "c0ffee1234");
    registry.dispatch(page, "GetClientIDOfGetui", "onClient");
    EXPECT_EQ(page.scripts, (std::vector<std::string>{"onClient('(null)')", "onClient('c0ffee1234')"}));
}

// The app lends the stored id to the reply instead of copying it: both
// readings give the same script, for a long id with characters that need
// escapes too, and see a changed id at the next call.
TEST(ImmediateAnswers, LentPushClientIdAnswersAsTheCopiedOne) {
    // The id is 100 KiB of 'x' followed by a quote, "</script>" and a newline. The expected script
    // escapes the quote as \', "</" as "<\/" and the newline as \n.
    test::AppSandbox sandbox;
    const std::string large = std::string(100 * 1024, 'x') + "'</script>\n";
    const std::string expected = "cb('" + std::string(100 * 1024, 'x') + "\\'<\\/script>\\n')";
    // Each reading gets a fresh registry and page. The second dispatch after the stored id changes
    // must give "cb('next')", so neither reading caches the first value.
    for (const auto& reading : {std::function<AnswerText()>(storedPushClientId), std::function<AnswerText()>(lentPushClientId)}) {
        BridgeCommandRegistry registry;
        installImmediateAnswerHandlers(registry, ImmediateAnswerSources{.pushClientId = reading});
        RecordingContext page;
        UserDefaults::standard().setString("MYCLIENTID", large);
        registry.dispatch(page, "GetClientIDOfGetui", "cb");
        UserDefaults::standard().setString("MYCLIENTID", "next");
        registry.dispatch(page, "GetClientIDOfGetui", "cb");
        EXPECT_EQ(page.scripts, (std::vector<std::string>{expected, "cb('next')"}));
    }
    EXPECT_EQ(lentPushClientId().view(), storedPushClientId());
}
