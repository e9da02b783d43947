#include "pages/media/device_media_commands.h"

#include "app/share_model.h"
#include "bridge/bridge_commands.h"
#include "pages/hw_one_page_view_controller.h"
#include "pages/page_features.h"
#include "pages/media/page_media.h"
#include "platform/log_excerpt.h"
#include "platform/media_playback.h"

#include <glib.h>

#include <memory>
#include <string>

namespace velmora {

namespace {

using PageAction = void (*)(HwOnePageViewController&, const BridgeArguments&);

// A handler that runs `action` on the page that carried the call.
CommandHandler onPage(PageAction action) {
    return [action](BridgeContext& ctx, const BridgeArguments& args) {
        if (PageFeatures* page = ctx.pageFeatures()) action(page->pageController(), args);
    };
}

std::string fieldsText(const BridgeArguments& args) {
    std::string out;
    for (const std::string& f : args.fields) out += (out.empty() ? "" : ",") + f;
    return out;
}

}  // namespace

void registerDeviceMediaCommands(BridgeCommandRegistry& registry) {
    installShareSheetUi();
    registry.setHandler("PushMsgConfig", onPage([](HwOnePageViewController& page, const BridgeArguments& args) {
        page.PushMsgConfig(args.text);
    }));
    registry.setHandler("Share", onPage([](HwOnePageViewController& page, const BridgeArguments& args) {
        // A field that does not decode is absent.
        auto decoded = [&](size_t i) { return percentDecode(args.field(i)).value_or(std::string()); };
        auto model = std::make_shared<ShareModel>();
        model->sTitle = decoded(0);
        model->sContent = decoded(1);
        model->sImage = decoded(2);
        model->sUrl = decoded(3);
        page.shareToShare(model);
    }));
    registry.setHandler("iOSSystemShare", onPage([](HwOnePageViewController& page, const BridgeArguments& args) {
        page.systemShare(args.field(0), args.field(1), args.field(2));
    }));
    registry.setHandler("ClearCache", onPage([](HwOnePageViewController& page, const BridgeArguments&) {
        page.clearCache();
    }));
    registry.setHandler("SpeechRecognition", onPage([](HwOnePageViewController& page, const BridgeArguments& args) {
        page.jsMethodNameStr = args.text;
        page.mscVoice();
    }));
    registry.setHandler("GetHealthStep", onPage([](HwOnePageViewController& page, const BridgeArguments& args) {
        page.jsstr = args.text;
        page.queryHealthStepCount();
    }));
    registry.setHandler("UseTouchID", onPage([](HwOnePageViewController& page, const BridgeArguments& args) {
        page.setzhiwen(args.fields);
    }));
    registry.setHandler("StartVoice", onPage([](HwOnePageViewController&, const BridgeArguments& args) {
        AudioManager::shared().play(args.field(0));
    }));
    registry.setHandler("StopVoice", onPage([](HwOnePageViewController&, const BridgeArguments& args) {
        g_message("StopVoice %s", logExcerpt(fieldsText(args)).c_str());
        AudioManager::shared().stop();
    }));
    registry.setHandler("PauseVoice", onPage([](HwOnePageViewController&, const BridgeArguments& args) {
        g_message("PauseVoice %s", logExcerpt(fieldsText(args)).c_str());
        AudioManager::shared().pause();
    }));
    registry.setHandler("PlayVoice", onPage([](HwOnePageViewController&, const BridgeArguments& args) {
        g_message("PlayVoice %s", logExcerpt(fieldsText(args)).c_str());
        AudioManager::shared().resume();
    }));
    registry.setHandler("VolumeVideo", onPage([](HwOnePageViewController&, const BridgeArguments& args) {
        setAppPlaybackVolume(volumeFromText(args.field(0)));
    }));
    registry.setHandler("OpenVideo", onPage([](HwOnePageViewController& page, const BridgeArguments& args) {
        page.openVideo(args.field(0));
    }));
}

}  // namespace velmora
