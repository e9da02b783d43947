/*
 * Tests the bridge's command table and dispatch. bridgeCommands holds 90 CommandSpec entries in
 * the modern engine's order, each marked for the legacy engine or not; legacyCommandOrder lists
 * the legacy engine's own order; and scriptMessageHandlerNames adds "weixinjs". parseArguments
 * applies a command's rule for the engine, checks the minimum field count and picks the reply
 * function name. BridgeCommandRegistry::dispatch looks up the command, refuses commands the legacy
 * engine does not take, parses the text, runs the handler and reports a DispatchOutcome.
 * parseLegacyBridgeAddress splits a legacy address into a command name and raw arguments.
 */
#include "bridge/bridge_commands.h"

#include "support/recording_bridge_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace velmora;

namespace {

// The command list as the pages know it: name and whether the legacy engine
// takes it, in the modern engine's order.
struct ExpectedCommand {
    // The table's order matters: the first test compares it position by position with
    // bridgeCommands.
    const char* name;
    bool legacy;
};
const ExpectedCommand kExpected[] = {
    {"SetGlobal", true}, {"PushMsgConfig", true}, {"buttonClicked", false}, {"SetDragRefresh", true},
    {"SetHeadBar", true}, {"SetMenuBar", true}, {"SetFontSize", true}, {"SetBrightness", true},
    {"SetMoreButton", true}, {"MenuBarAutoHide", true}, {"GoBack", true}, {"GoTop", true}, {"Scan", true},
    {"GetScan", true}, {"IsReloadPreviousPage", true}, {"IsReloadNextPage", true}, {"ImageViewState", true},
    {"AnimationWay", false}, {"Share", true}, {"ClearCache", true}, {"SetAlipayInfo", true},
    {"SetWxpayInfo", true}, {"WXLogin", true}, {"QQLogin", true}, {"SpeechRecognition", true},
    {"SetReturnButtonMode", true}, {"SetStatusBarStyle", true}, {"ShowTopRightMenu", true}, {"GetGPS", true},
    {"OpenGPS", true}, {"CloseGPS", true}, {"GetDeviceInformation", true}, {"GetWifiSsid", true},
    {"GetHealthStep", true}, {"UseTouchID", true}, {"UploadImage", true}, {"OpenWithSafari", true},
    {"OpenNewWindow", true}, {"GetClientIDOfGetui", true}, {"SetBgColor", true}, {"PopUp", true},
    {"RongyunLogin", false}, {"InitiateChat", false}, {"SessionList", false}, {"RefreshUserInfo", false},
    {"CreateDiscussGroup", false}, {"OpenDiscussGroup", false}, {"AddDiscussGroup", false},
    {"RemoveDiscussGroup", false}, {"IntPortraitUri", false}, {"isWXAppInstalled", false}, {"GetBaseInfo", false},
    {"GpsState", false}, {"ContactAll", false}, {"ContactSelect", false}, {"ContactAdd", false},
    {"ContactDelete", false}, {"ContactUpdate", false}, {"StopVoice", false}, {"PauseVoice", false},
    {"PlayVoice", false}, {"VolumeVideo", false}, {"OpenVideo", false}, {"StartVoice", false},
    {"NavigatorInfo", false}, {"NavigatorBaidu", false}, {"NavigatorGaode", false}, {"NavigatorGoogle", false},
    {"NavigatorGaodePath", false}, {"appleNavigation", false}, {"NavigatorBaiduPath", false},
    {"BLinitManager", false}, {"BLscan", false}, {"BLgetPeripheral", false}, {"BLisScanning", false},
    {"BLstopScan", false}, {"BLconnect", false}, {"BLdisconnect", false}, {"BLisConnected", false},
    {"BLretrievePeripheral", false}, {"BLretrieveConnectedPeripheral", false}, {"BLdiscoverService", false},
    {"BLdiscoverCharacteristics", false}, {"BLdiscoverDescriptorsForCharacteristic", false},
    {"BLsetNotify", false}, {"BLreadValueForCharacteristic", false}, {"BLreadValueForDescriptor", false},
    {"BLwriteValueForCharacteristic", false}, {"BLwriteValueForDescriptor", false}, {"iOSSystemShare", false},
};

// This order differs from the modern one; for example, PushMsgConfig comes before SetGlobal here.
// Every name in it must be a command marked legacy.
const char* const kExpectedLegacyOrder[] = {
    "PushMsgConfig", "SetGlobal", "SetDragRefresh", "SetHeadBar", "SetMenuBar", "SetMoreButton",
    "ShowTopRightMenu", "MenuBarAutoHide", "GoBack", "GoTop", "Scan", "GetScan", "ImageViewState", "SetFontSize",
    "SetBrightness", "IsReloadPreviousPage", "IsReloadNextPage", "Share", "ClearCache", "SetAlipayInfo",
    "SetWxpayInfo", "WXLogin", "SpeechRecognition", "GetGPS", "OpenGPS", "CloseGPS", "SetBgColor",
    "GetDeviceInformation", "GetWifiSsid", "UseTouchID", "GetHealthStep", "QQLogin", "SetReturnButtonMode",
    "SetStatusBarStyle", "UploadImage", "OpenWithSafari", "OpenNewWindow", "GetClientIDOfGetui", "PopUp",
};

using test::RecordingContext;

}  // namespace

// findBridgeCommand must return the address of the same entry inside bridgeCommands, so lookups
// point into that storage rather than at copies. The table holds 90 commands, and 39 of them are
// marked legacy.
TEST(BridgeCommandTable, HoldsExactlyTheNinetyCommandsInOrderWithTheLegacyMarks) {
    auto commands = bridgeCommands();
    ASSERT_EQ(commands.size(), std::size(kExpected));
    size_t legacyCount = 0;
    for (size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].name, kExpected[i].name) << "position " << i;
        EXPECT_EQ(commands[i].legacy, kExpected[i].legacy) << kExpected[i].name;
        legacyCount += commands[i].legacy;
        EXPECT_EQ(findBridgeCommand(kExpected[i].name), &commands[i]);
    }
    EXPECT_EQ(legacyCount, 39u);

    auto legacy = legacyCommandOrder();
    ASSERT_EQ(legacy.size(), std::size(kExpectedLegacyOrder));
    for (size_t i = 0; i < legacy.size(); ++i) {
        EXPECT_EQ(legacy[i], kExpectedLegacyOrder[i]);
        const CommandSpec* command = findBridgeCommand(legacy[i]);
        ASSERT_NE(command, nullptr) << legacy[i];
        EXPECT_TRUE(command->legacy) << legacy[i];
    }
}

// The names must be unique and equal the commands plus "weixinjs". Their order differs from the
// table's: they start with buttonClicked and end with weixinjs.
TEST(BridgeCommandTable, HandlerNamesAreTheCommandsPlusWeixinjs) {
    auto names = scriptMessageHandlerNames();
    std::set<std::string> registered(names.begin(), names.end());
    EXPECT_EQ(registered.size(), names.size()) << "a name is registered twice";
    std::set<std::string> expected;
    for (const auto& c : kExpected) expected.insert(c.name);
    expected.insert("weixinjs");
    EXPECT_EQ(registered, expected);
    EXPECT_EQ(names.front(), "buttonClicked");
    EXPECT_EQ(names.back(), "weixinjs");
}

// "weixinjs" is a handler name but not a command, so looking it up gives nullptr.
TEST(BridgeCommandTable, LookupIsExactAndCaseSensitive) {
    EXPECT_NE(findBridgeCommand("SetGlobal"), nullptr);
    EXPECT_EQ(findBridgeCommand("setglobal"), nullptr);
    EXPECT_EQ(findBridgeCommand("SetGlobal "), nullptr);
    EXPECT_EQ(findBridgeCommand("weixinjs"), nullptr);
    EXPECT_EQ(findBridgeCommand(""), nullptr);
}

// A reply name taken from field 1 needs at least 2 fields, and one taken from field 2 needs at
// least 3. A reply name, a reply form and a reply timing are present together or all absent. Only
// a legacy command may use a different rule on the legacy engine.
TEST(BridgeCommandTable, ReplyFieldsAreAlwaysAmongTheFieldsRead) {
    for (const CommandSpec& c : bridgeCommands()) {
        if (c.replyName == ReplyNameSource::Field1) {
            EXPECT_GE(c.minFields, 2u) << c.name;
        }
        if (c.replyName == ReplyNameSource::Field2) {
            EXPECT_GE(c.minFields, 3u) << c.name;
        }
        EXPECT_EQ(c.replyName == ReplyNameSource::None, c.reply == ReplyForm::None) << c.name;
        EXPECT_EQ(c.reply == ReplyForm::None, c.timing == ReplyTiming::None) << c.name;
        if (c.rule != c.legacyRule) {
            EXPECT_TRUE(c.legacy) << c.name;
        }
    }
}

// runs false means parseArguments returned nullopt. When it runs, args.text keeps the page's text
// as it came, even where the fields were decoded or cleaned.
TEST(BridgeArgumentsPerCommand, FieldsAndReplyNames) {
    struct Case {
        const char* command;
        WebEngine engine;
        const char* text;
        bool runs;
        std::vector<std::string> fields;
        const char* reply;
    };
    const auto M = WebEngine::Modern;
    const auto Lg = WebEngine::Legacy;
    const Case cases[] = {
        // SetGlobal needs five fields.
        {"SetGlobal", M, "0,1,,,0", true, {"0", "1", "", "", "0"}, ""},
        {"SetGlobal", M, "0,1,,", false, {}, ""},
        {"SetGlobal", M, "1,1,a,b,1,x,y,#ff0000", true, {"1", "1", "a", "b", "1", "x", "y", "#ff0000"}, ""},
        // Whole-text commands keep commas.
        {"PushMsgConfig", M, "li,lei", true, {"li,lei"}, ""},
        {"GetScan", M, "onScan", true, {"onScan"}, "onScan"},
        {"GetGPS", Lg, "app.gps", true, {"app.gps"}, "app.gps"},
        {"GetWifiSsid", M, "", true, {""}, ""},
        // buttonClicked: exactly two pieces at "$$".
        {"buttonClicked", M, "{\"root\":[]}$$http://a/1.png", true, {"{\"root\":[]}", "http://a/1.png"}, ""},
        {"buttonClicked", M, "a$$b$$c", false, {}, ""},
        {"buttonClicked", M, "no separator", false, {}, ""},
        // Payments cut at "[,]" only, so commas stay in the fields.
        {"SetAlipayInfo", M, "Tea, green[,]Box of 3, fresh[,]0.01[,]T123", true,
         {"Tea, green", "Box of 3, fresh", "0.01", "T123"}, ""},
        {"SetAlipayInfo", M, "a[,]b[,]c", false, {}, ""},
        {"SetAlipayInfo", Lg, "Tea%2C%20green[,]b[,]0.01[,]T1", true, {"Tea, green", "b", "0.01", "T1"}, ""},
        {"SetAlipayInfo", Lg, "a%5B%2C%5Db[,]c[,]d", true, {"a", "b", "c", "d"}, ""},
        {"SetWxpayInfo", M, "n[,]d[,]12[,]O1[,]at", true, {"n", "d", "12", "O1", "at"}, ""},
        {"SetWxpayInfo", Lg, "n%2520x[,]d[,]12[,]O1[,]at", true, {"n x", "d", "12", "O1", "at"}, ""},
        {"SetWxpayInfo", Lg, "100%25[,]d[,]12[,]O1[,]at", true, {"100%", "d", "12", "O1", "at"}, ""},
        // Field-numbered reply names.
        {"UseTouchID", M, "done,http://fallback,Why", true, {"done", "http://fallback", "Why"}, "done"},
        {"UseTouchID", M, "done,http://fallback", false, {}, ""},
        {"UploadImage", M, "http://up,onUp,a:1,b:2,0,0,0", true, {"http://up", "onUp", "a:1", "b:2", "0", "0", "0"},
         "onUp"},
        {"UploadImage", M, "http://up,onUp,a:1,b:2,0,0", false, {}, ""},
        {"CreateDiscussGroup", M, "u1|u2|u3,Team,onGroup", true, {"u1|u2|u3", "Team", "onGroup"}, "onGroup"},
        {"ContactAdd", M, "Li,123,onAdd", true, {"Li", "123", "onAdd"}, "onAdd"},
        {"NavigatorInfo", M, "x,onNav", true, {"x", "onNav"}, "onNav"},
        {"isWXAppInstalled", M, "onWx,ignored", true, {"onWx", "ignored"}, "onWx"},
        // PopUp decodes the whole text before cutting.
        {"PopUp", M, "1%7C3,5%7C9", true, {"1|3", "5|9"}, ""},
        {"PopUp", M, "1", false, {}, ""},
        {"PopUp", M, "1,%zz", false, {}, ""},
        // Cleaned Bluetooth arguments.
        {"BLretrievePeripheral", M, "%5B%22id-1%22%2C%22id-2%22%5D,onRetrieve", true, {"id-1", "id-2", "onRetrieve"},
         "onRetrieve"},
        {"BLdiscoverService", M, "dev%252F1,onSvc", true, {"dev%2F1", "onSvc"}, "onSvc"},
        {"BLconnect", M, "dev%2F1,onConnect", true, {"dev%2F1", "onConnect"}, "onConnect"},
        // Commands that read nothing run with no fields, whatever the text.
        {"GoBack", M, "anything,at,all", true, {}, ""},
        {"AnimationWay", M, "2", false, {}, ""},
        {"AnimationWay", M, "2,1,x", true, {"2", "1", "x"}, ""},
        {"Share", M, "t,c,i", false, {}, ""},
        {"iOSSystemShare", M, "t,i,l", true, {"t", "i", "l"}, ""},
    };
    // SCOPED_TRACE is set after the lookup, so a failed lookup is reported through its own
    // message.
    for (const Case& c : cases) {
        const CommandSpec* command = findBridgeCommand(c.command);
        ASSERT_NE(command, nullptr) << c.command;
        std::optional<BridgeArguments> args = parseArguments(*command, c.engine, c.text);
        SCOPED_TRACE(std::string(c.command) + " \"" + c.text + "\"");
        ASSERT_EQ(args.has_value(), c.runs);
        if (!args) continue;
        EXPECT_EQ(args->fields, c.fields);
        EXPECT_EQ(args->replyFunction, c.reply);
        EXPECT_EQ(args->text, c.text);
    }
}

// Each command gets a handler that records its name. Names are matched exactly, so "setglobal" and
// "weixinjs" give UnknownCommand and run nothing.
TEST(BridgeDispatch, RunsTheOneMatchingHandler) {
    BridgeCommandRegistry registry;
    std::vector<std::string> ran;
    for (const CommandSpec& c : bridgeCommands()) {
        registry.setHandler(c.name, [&ran, name = std::string(c.name)](BridgeContext&, const BridgeArguments&) {
            ran.push_back(name);
        });
    }
    RecordingContext modern;
    EXPECT_EQ(registry.dispatch(modern, "SetGlobal", "0,1,,,0"), DispatchOutcome::Ran);
    EXPECT_EQ(ran, std::vector<std::string>{"SetGlobal"});
    EXPECT_EQ(registry.dispatch(modern, "setglobal", "0,1,,,0"), DispatchOutcome::UnknownCommand);
    EXPECT_EQ(registry.dispatch(modern, "weixinjs", "{}"), DispatchOutcome::UnknownCommand);
    EXPECT_EQ(ran.size(), 1u);
}

// setHandler returns false for a name that is not in the table. The checks come in the order
// engine, then field count, then handler: GetBaseInfo on the legacy engine gives
// NotInLegacyEngine, too few fields give TooFewFields, and GoTop with no handler gives NoHandler.
// Only the two Ran outcomes reached the counter, so calls is 2.
TEST(BridgeDispatch, OutcomesPerEngine) {
    BridgeCommandRegistry registry;
    int calls = 0;
    auto count = [&calls](BridgeContext&, const BridgeArguments&) { ++calls; };
    ASSERT_TRUE(registry.setHandler("GetBaseInfo", count));
    ASSERT_TRUE(registry.setHandler("SetGlobal", count));
    EXPECT_FALSE(registry.setHandler("NoSuchCommand", count));

    RecordingContext modern(WebEngine::Modern), legacy(WebEngine::Legacy);
    EXPECT_EQ(registry.dispatch(modern, "GetBaseInfo", "cb"), DispatchOutcome::Ran);
    EXPECT_EQ(registry.dispatch(legacy, "GetBaseInfo", "cb"), DispatchOutcome::NotInLegacyEngine);
    EXPECT_EQ(registry.dispatch(legacy, "SetGlobal", "0,1,,,0"), DispatchOutcome::Ran);
    EXPECT_EQ(registry.dispatch(modern, "SetGlobal", "0,1"), DispatchOutcome::TooFewFields);
    EXPECT_EQ(registry.dispatch(modern, "GoTop", ""), DispatchOutcome::NoHandler);
    EXPECT_EQ(calls, 2);

    // Passing nullptr removes the handler rather than storing an empty one.
    registry.setHandler("GetBaseInfo", nullptr);
    EXPECT_FALSE(registry.hasHandler("GetBaseInfo"));
    EXPECT_EQ(registry.dispatch(modern, "GetBaseInfo", "cb"), DispatchOutcome::NoHandler);
}

// Bodies go through scriptMessageText before dispatch: 0.0 becomes "0" and true becomes "1". A
// body with no text gives UnusableBody and does not run the handler.
TEST(BridgeDispatch, ScriptMessageBodies) {
    BridgeCommandRegistry registry;
    std::vector<std::string> texts;
    registry.setHandler("SetHeadBar", [&](BridgeContext&, const BridgeArguments& a) { texts.push_back(a.text); });
    RecordingContext modern;
    EXPECT_EQ(registry.dispatchScriptMessage(modern, "SetHeadBar", ScriptMessageBody{std::string("1")}),
              DispatchOutcome::Ran);
    EXPECT_EQ(registry.dispatchScriptMessage(modern, "SetHeadBar", ScriptMessageBody{0.0}), DispatchOutcome::Ran);
    EXPECT_EQ(registry.dispatchScriptMessage(modern, "SetHeadBar", ScriptMessageBody{true}), DispatchOutcome::Ran);
    EXPECT_EQ(registry.dispatchScriptMessage(modern, "SetHeadBar", ScriptMessageBody{OtherMessageBody{}}),
              DispatchOutcome::UnusableBody);
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "0", "1"}));
}

// The exception is caught inside dispatch, which still reports Ran because the handler was called.
TEST(BridgeDispatch, AThrowingHandlerDoesNotEscape) {
    BridgeCommandRegistry registry;
    registry.setHandler("GoBack", [](BridgeContext&, const BridgeArguments&) { throw std::runtime_error("boom"); });
    RecordingContext modern;
    EXPECT_EQ(registry.dispatch(modern, "GoBack", ""), DispatchOutcome::Ran);
}

// A dotted name is taken as a reply name, but one holding ';' or '(' is refused and writes no
// script. The integer is quoted like text, and each position value is printed with six decimals.
TEST(BridgeDispatch, ContextRepliesRefuseBadNames) {
    RecordingContext page;
    EXPECT_TRUE(page.replyText("cb", std::string("x")));
    EXPECT_FALSE(page.replyText("alert(1);cb", std::string("x")));
    EXPECT_TRUE(page.replyInteger("ns.cb", 1));
    EXPECT_TRUE(page.replyPosition("gps", 31.5, 121.25));
    EXPECT_EQ(page.scripts, (std::vector<std::string>{"cb('x')", "ns.cb('1')", "gps('31.500000','121.250000')"}));
}

// Arguments stay percent-encoded, for parseArguments to decode by rule. A missing "/?" or a second
// "/?" makes the address Malformed. The scheme must start the address and match case exactly. The
// "zqimg" form and the empty string are NotBridge. In the case with two "%23%23//" parts, only the
// first name and "b" are used.
TEST(LegacyBridgeAddress, Forms) {
    struct Case {
        const char* address;
        LegacyBridgeKind kind;
        const char* name;
        const char* args;
    };
    const Case cases[] = {
        {"zqbridge:%23%23//GetWifiSsid/?onSsid", LegacyBridgeKind::Call, "GetWifiSsid", "onSsid"},
        {"zqbridge:%23%23//SetGlobal/?0%2C1%2C%2C%2C0", LegacyBridgeKind::Call, "SetGlobal", "0%2C1%2C%2C%2C0"},
        {"zqbridge:%23%23//GoBack/?", LegacyBridgeKind::Call, "GoBack", ""},
        {"zqbridge:%23%23//GetWifiSsid", LegacyBridgeKind::Malformed, "", ""},
        {"zqbridge:%23%23//A/?b/?c", LegacyBridgeKind::Malformed, "", ""},
        {"zqbridge", LegacyBridgeKind::Malformed, "", ""},
        {"zqbridge:%23%23//A/?b:%23%23//C/?d", LegacyBridgeKind::Call, "A", "b"},
        {"ZqBridge:%23%23//A/?b", LegacyBridgeKind::NotBridge, "", ""},
        {"http://x/zqbridge:%23%23//A/?b", LegacyBridgeKind::NotBridge, "", ""},
        {"zqbridge:zqimg{}$$http://a", LegacyBridgeKind::NotBridge, "", ""},
        {"", LegacyBridgeKind::NotBridge, "", ""},
    };
    for (const Case& c : cases) {
        LegacyBridgeAddress parsed = parseLegacyBridgeAddress(c.address);
        EXPECT_EQ(parsed.kind, c.kind) << c.address;
        if (c.kind == LegacyBridgeKind::Call) {
            EXPECT_EQ(parsed.call, (BridgeCall{c.name, c.args})) << c.address;
        }
    }
}
