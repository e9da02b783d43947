/*
 * Holds the process's installed SDK set in function-local statics that are built on first use.
 * defaultSdks() makes the logging defaults once, installed() starts as a copy of them, and
 * installSdks() replaces the set, falling back to a default for each null member. RecordingSdks
 * installs its own members for its lifetime and puts the defaults back when destroyed. No lock
 * guards the installed set.
 */
#include "platform/sdk/sdks.h"

namespace velmora::sdk {

namespace {

Sdks makeDefaults() {
    // Never destroyed: SDK calls may come from anywhere until the process ends.
    static auto* speech = new UnavailableSpeechSdk;
    static auto* location = new UnavailableLocationSdk;
    static auto* analytics = new UnavailableAnalyticsSdk;
    static auto* sharing = new UnavailableSharingSdk;
    static auto* weChat = new UnavailableWeChatSdk;
    static auto* firstPush = new UnavailableFirstPushSdk;
    static auto* secondPush = new UnavailableSecondPushSdk;
    static auto* socialNetwork = new UnavailableSocialNetworkSdk;
    static auto* secureKeyboard = new UnavailableSecureKeyboardSdk;
    static auto* storeSheet = new UnavailableStoreProductSheet;
    static auto* alipay = new UnavailableAlipaySdk;
    static auto* qq = new UnavailableQqSdk;
    return {speech,        location,     analytics,  sharing,    weChat, firstPush, secondPush,
            socialNetwork, secureKeyboard, storeSheet, alipay, qq};
}

// The first call copies the defaults, so sdks() returns a complete set even before anything is
// installed.
Sdks& installed() {
    static Sdks set = defaultSdks();
    return set;
}

}  // namespace

const Sdks& defaultSdks() {
    static const Sdks defaults = makeDefaults();
    return defaults;
}

const Sdks& sdks() { return installed(); }

// Builds the whole replacement before assigning it, so each null member becomes the default's
// pointer; a set with only analytics given keeps the other eleven defaults.
void installSdks(const Sdks& set) {
    const Sdks& d = defaultSdks();
    installed() = {
        set.speech ? set.speech : d.speech,
        set.location ? set.location : d.location,
        set.analytics ? set.analytics : d.analytics,
        set.sharing ? set.sharing : d.sharing,
        set.weChat ? set.weChat : d.weChat,
        set.firstPush ? set.firstPush : d.firstPush,
        set.secondPush ? set.secondPush : d.secondPush,
        set.socialNetwork ? set.socialNetwork : d.socialNetwork,
        set.secureKeyboard ? set.secureKeyboard : d.secureKeyboard,
        set.storeSheet ? set.storeSheet : d.storeSheet,
        set.alipay ? set.alipay : d.alipay,
        set.qq ? set.qq : d.qq,
    };
}

void installDefaultSdks() { installed() = defaultSdks(); }

// Members are constructed before this body runs, so each pointer installed here refers to an
// object already bound to the shared log.
RecordingSdks::RecordingSdks() {
    installSdks({&speech, &location, &analytics, &sharing, &weChat, &firstPush, &secondPush, &socialNetwork, &secureKeyboard,
                 &storeSheet, &alipay, &qq});
}

// Puts the defaults back so the installed set keeps no pointers to this object's members after
// they are destroyed.
RecordingSdks::~RecordingSdks() { installDefaultSdks(); }

}  // namespace velmora::sdk
