#include "pages/media/device_media_commands.h"

#include "app/share_model.h"
#include "bridge/bridge_commands.h"
#include "pages/media/page_media.h"
#include "pages/page_features.h"
#include "platform/log_excerpt.h"
#include "platform/media_playback.h"

#include <glib.h>

#include <memory>
#include <string>

namespace velmora {

namespace {

std::string fieldsText(const BridgeArguments& args) {
    std::string out;
    for (const std::string& f : args.fields) out += (out.empty() ? "" : ",") + f;
    return out;
}

}  // namespace

void registerDeviceMediaCommands(BridgeCommandRegistry& registry) {
    installShareSheetUi();
    registry.setHandler("PushMsgConfig", onPageFeatures([](BridgeContext&, PageFeatures& page, const BridgeArguments& args) {
        page.media().PushMsgConfig(args.text);
    }));
    registry.setHandler("Share", onPageFeatures([](BridgeContext&, PageFeatures& page, const BridgeArguments& args) {
        // A field that does not decode is absent.
        auto decoded = [&](size_t i) { return percentDecode(args.field(i)).value_or(std::string()); };
        auto model = std::make_shared<ShareModel>();
        model->sTitle = decoded(0);
        model->sContent = decoded(1);
        model->sImage = decoded(2);
        model->sUrl = decoded(3);
        page.media().shareToShare(model);
    }));
    registry.setHandler("iOSSystemShare", onPageFeatures([](BridgeContext&, PageFeatures& page, const BridgeArguments& args) {
        page.media().systemShare(args.field(0), args.field(1), args.field(2));
    }));
    registry.setHandler("ClearCache", onPageFeatures([](BridgeContext&, PageFeatures& page, const BridgeArguments&) {
        page.media().clearCache();
    }));
    registry.setHandler("SpeechRecognition", onPageFeatures([](BridgeContext&, PageFeatures& page, const BridgeArguments& args) {
        page.laterReplyFunction() = args.text;
        page.media().mscVoice();
    }));
    registry.setHandler("GetHealthStep", onPageFeatures([](BridgeContext&, PageFeatures& page, const BridgeArguments& args) {
        page.media().jsstr = args.text;
        page.media().queryHealthStepCount();
    }));
    registry.setHandler("UseTouchID", onPageFeatures([](BridgeContext&, PageFeatures& page, const BridgeArguments& args) {
        page.media().setzhiwen(args.fields);
    }));
    registry.setHandler("StartVoice", onPageFeatures([](BridgeContext&, PageFeatures&, const BridgeArguments& args) {
        AudioManager::shared().play(args.field(0));
    }));
    registry.setHandler("StopVoice", onPageFeatures([](BridgeContext&, PageFeatures&, const BridgeArguments& args) {
        g_message("StopVoice %s", logExcerpt(fieldsText(args)).c_str());
        AudioManager::shared().stop();
    }));
    registry.setHandler("PauseVoice", onPageFeatures([](BridgeContext&, PageFeatures&, const BridgeArguments& args) {
        g_message("PauseVoice %s", logExcerpt(fieldsText(args)).c_str());
        AudioManager::shared().pause();
    }));
    registry.setHandler("PlayVoice", onPageFeatures([](BridgeContext&, PageFeatures&, const BridgeArguments& args) {
        g_message("PlayVoice %s", logExcerpt(fieldsText(args)).c_str());
        AudioManager::shared().resume();
    }));
    registry.setHandler("VolumeVideo", onPageFeatures([](BridgeContext&, PageFeatures&, const BridgeArguments& args) {
        setAppPlaybackVolume(volumeFromText(args.field(0)));
    }));
    registry.setHandler("OpenVideo", onPageFeatures([](BridgeContext&, PageFeatures& page, const BridgeArguments& args) {
        page.media().openVideo(args.field(0));
    }));
}

}  // namespace velmora
