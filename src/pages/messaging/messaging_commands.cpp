/*
 * Registers the bridge's messaging handlers, each of which reads its positional fields and hands
 * them to the shared RongyunDev object. The chat and list commands build a view controller and
 * pass it to pushScreen, which needs the calling page and its navigation container.
 * CreateDiscussGroup is the only command that answers the page: the SDK's success callback sends
 * the new id back through the main loop, and only while the page's weak context still locks.
 */
#include "pages/messaging/messaging_commands.h"

#include "frame/messaging_screens.h"
#include "frame/navigation_controller.h"
#include "pages/page_features.h"
#include "platform/later_turn.h"
#include "platform/log_excerpt.h"
#include "services/rongyun_dev.h"

#include <glib.h>

#include <memory>
#include <utility>

namespace velmora {
namespace {

// The command name only labels the log line. Without a page or a container the screen is dropped
// and nothing is pushed; otherwise it is pushed animated.
void pushScreen(BridgeContext& context, std::shared_ptr<ViewController> screen, const char* command) {
    PageFeatures* page = context.pageFeatures();
    CustomNavigationController* nav = page ? page->navigationContainer() : nullptr;
    if (!nav) {
        g_message("bridge: %s has no navigation container to open its screen in", command);
        return;
    }
    nav->pushViewController(std::move(screen), true);
}

void createDiscussGroup(BridgeContext& context, const BridgeArguments& args) {
    // Field 0 carries the member ids joined by "|", so "a|b" becomes {"a", "b"}.
    std::vector<std::string> userIds = splitText(args.field(0), "|");
    sdk::DiscussionCallbacks callbacks;
    // The SDK may answer on a thread of its own: the id is handed to the
    // main loop before it touches the page, and only a page still there gets it.
    callbacks.success = [page = context.weakContext(), function = args.replyFunction](const std::string& discussionId) {
        // The id and reply function are captured by value, so the deferred closure still holds
        // them after the SDK's callback has returned.
        onLaterTurn(
            [page, function, discussionId] {
                if (std::shared_ptr<BridgeContext> alive = page.lock()) alive->replyText(function, discussionId);
            },
            "discussion answer");
    };
    // A discussion that cannot be made gives no answer and no log line.
    callbacks.error = [](int) {};
    // Field 1 and the split ids go to the SDK, and the callbacks are moved into it.
    RongyunDev::sharedObject().sdk().createDiscussion(args.field(1), userIds, std::move(callbacks));
}

}  // namespace

void registerMessagingCommands(BridgeCommandRegistry& registry) {
    registry.setHandler("RongyunLogin", [](BridgeContext&, const BridgeArguments& args) {
        RongyunDev::sharedObject().requestToken(args.field(0), args.field(1), args.field(2), args.field(3));
    });
    registry.setHandler("InitiateChat", [](BridgeContext& context, const BridgeArguments& args) {
        g_message("---®%s", logExcerpt(args.fieldsText()).c_str());
        sdk::ChatScreenParameters chat = RongyunDev::sharedObject().creatChat(args.field(0), args.field(1), args.last());
        pushScreen(context, std::make_shared<ChatViewController>(std::move(chat)), "InitiateChat");
    });
    registry.setHandler("SessionList", [](BridgeContext& context, const BridgeArguments&) {
        auto list = std::make_shared<ListViewController>();
        list->parameters() = RongyunDev::sharedObject().rongyunChatViewList();
        pushScreen(context, std::move(list), "SessionList");
    });
    // Both command names get identical handlers, so they behave the same.
    for (const char* name : {"RefreshUserInfo", "IntPortraitUri"}) {
        registry.setHandler(name, [](BridgeContext&, const BridgeArguments& args) {
            RongyunDev::sharedObject().setUserid(args.field(0), args.field(1), args.field(2));
        });
    }
    registry.setHandler("CreateDiscussGroup", createDiscussGroup);
    registry.setHandler("OpenDiscussGroup", [](BridgeContext& context, const BridgeArguments& args) {
        sdk::ChatScreenParameters chat = RongyunDev::sharedObject().creatchatRoom(args.field(0), args.field(1));
        pushScreen(context, std::make_shared<ChatViewController>(std::move(chat)), "OpenDiscussGroup");
    });
    registry.setHandler("AddDiscussGroup", [](BridgeContext&, const BridgeArguments& args) {
        // Passes the whole field list along with its first and last field.
        RongyunDev::sharedObject().addDiscussion(args.fields, args.field(0), args.last());
    });
    registry.setHandler("RemoveDiscussGroup", [](BridgeContext&, const BridgeArguments& args) {
        // The two fields go in reverse order: field 1 first, then field 0.
        RongyunDev::sharedObject().remDiscussion(args.field(1), args.field(0));
    });
}

}  // namespace velmora
