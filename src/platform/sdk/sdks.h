#pragma once
// The process's vendor SDKs. The app runs with the defaults, which log
// "<sdk>: <operation> (not available)" and answer "not available" or "not
// installed"; tests install recording stand-ins (RecordingSdks) in their place.
// Every member is always set: installing a set with a missing member keeps
// the default for it.
#include "platform/sdk/alipay_sdk.h"
#include "platform/sdk/analytics_sdk.h"
#include "platform/sdk/first_push_sdk.h"
#include "platform/sdk/location_sdk.h"
#include "platform/sdk/qq_sdk.h"
#include "platform/sdk/second_push_sdk.h"
#include "platform/sdk/secure_keyboard_sdk.h"
#include "platform/sdk/sharing_sdk.h"
#include "platform/sdk/social_network_sdk.h"
#include "platform/sdk/speech_sdk.h"
#include "platform/sdk/store_product_sheet.h"
#include "platform/sdk/wechat_sdk.h"

namespace velmora::sdk {

struct Sdks {
    SpeechSdk* speech = nullptr;
    LocationSdk* location = nullptr;
    AnalyticsSdk* analytics = nullptr;
    SharingSdk* sharing = nullptr;
    WeChatSdk* weChat = nullptr;
    FirstPushSdk* firstPush = nullptr;
    SecondPushSdk* secondPush = nullptr;
    SocialNetworkSdk* socialNetwork = nullptr;
    SecureKeyboardSdk* secureKeyboard = nullptr;
    StoreProductSheet* storeSheet = nullptr;
    AlipaySdk* alipay = nullptr;
    QqSdk* qq = nullptr;
};

// The installed set (not owned; the defaults live as long as the process).
const Sdks& sdks();
// Installs a set; members left nullptr get the defaults. The caller keeps
// what it installs alive until it installs another set.
void installSdks(const Sdks& set);
void installDefaultSdks();
// The logging defaults.
const Sdks& defaultSdks();

// Recording stand-ins for every SDK, sharing one call log, installed for as
// long as the object lives; the defaults come back when it goes.
class RecordingSdks {
public:
    RecordingSdks();
    ~RecordingSdks();
    RecordingSdks(const RecordingSdks&) = delete;
    RecordingSdks& operator=(const RecordingSdks&) = delete;

    SdkCallLog log;
    RecordingSpeechSdk speech{log};
    RecordingLocationSdk location{log};
    RecordingAnalyticsSdk analytics{log};
    RecordingSharingSdk sharing{log};
    RecordingWeChatSdk weChat{log};
    RecordingFirstPushSdk firstPush{log};
    RecordingSecondPushSdk secondPush{log};
    RecordingSocialNetworkSdk socialNetwork{log};
    RecordingSecureKeyboardSdk secureKeyboard{log};
    RecordingStoreProductSheet storeSheet{log};
    RecordingAlipaySdk alipay{log};
    RecordingQqSdk qq{log};
};

}  // namespace velmora::sdk
