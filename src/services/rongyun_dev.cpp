/*
 * Adapts the messaging SDK to the pages' commands and answers the kit's user questions. The shared
 * adapter is built on first use with the configured app key, and it registers itself as the SDK's
 * message delegate and user-information source. requestToken signs in and then, on the main loop,
 * sets the current user and a portrait size derived from the screen's pixels. setUserid keeps
 * knownUsers_, which getUserInfoWithUserId searches; the chat, list and row functions only build
 * screen parameters for the kit.
 */
#include "services/rongyun_dev.h"

#include "config/strings_xml.h"
#include "platform/later_turn.h"
#include "platform/log_excerpt.h"
#include "platform/text_values.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace velmora {

namespace {

// The window's monitor, else the display's first one.
std::optional<std::pair<int, int>> monitorPixels() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = nullptr;
    // Searches the toplevels for the first mapped one with a surface. Each item from
    // g_list_model_get_item carries a reference, which is released straight after.
    GListModel* windows = gtk_window_get_toplevels();
    for (guint i = 0; !monitor && i < g_list_model_get_n_items(windows); ++i) {
        auto* window = static_cast<GtkWidget*>(g_list_model_get_item(windows, i));
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
        if (surface && gtk_widget_get_mapped(window)) monitor = gdk_display_get_monitor_at_surface(display, surface);
        g_object_unref(window);
    }
    GObject* first = nullptr;
    if (!monitor) {
        // Without such a window, the display's first monitor is used, and its reference is held in
        // first until the geometry has been read.
        first = static_cast<GObject*>(g_list_model_get_item(gdk_display_get_monitors(display), 0));
        monitor = first ? GDK_MONITOR(first) : nullptr;
    }
    std::optional<std::pair<int, int>> pixels;
    if (monitor) {
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(monitor, &geometry);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        // Geometry is in logical units, so a 375×667 monitor at scale 2 gives 750×1334 pixels.
        pixels = std::make_pair(geometry.width * scale, geometry.height * scale);
    }
    if (first) g_object_unref(first);
    return pixels;
}

}  // namespace

std::vector<int> conversationListDisplayedTypes() {
    using namespace sdk;
    return {kConversationPrivate,    kConversationDiscussion, kConversationAppService,
            kConversationPublicService, kConversationGroup,   kConversationSystem};
}

std::vector<int> conversationListCollectedTypes() { return {sdk::kConversationGroup, sdk::kConversationDiscussion}; }

// Built with a null SDK, so every call goes to whatever sdk::messagingSdk() returns at the time,
// and with the app key from the strings configuration.
RongyunDev& RongyunDev::sharedObject() {
    // Never destroyed: the SDK keeps it as its data source and delegate.
    static RongyunDev* shared = new RongyunDev(nullptr, StringsXML::getStringXmlBase().RongyonAppkey());
    return *shared;
}

RongyunDev::RongyunDev(sdk::MessagingSdk* sdk, const std::optional<std::string>& appKey) : sdk_(sdk) {
    // A missing key is logged, and the SDK is still initialized, with an empty key.
    if (!appKey) g_message("messaging: no RONG_CLOUD_APP_KEY configured");
    this->sdk().initWithAppKey(appKey.value_or(""));
    this->sdk().setReceiveMessageDelegate(this);
    this->sdk().setUserInfoDataSource(this);
}

RongyunDev::~RongyunDev() {
    // Never leave the SDK asking a gone source.
    if (sdk().userInfoDataSource() == this) {
        sdk().setUserInfoDataSource(nullptr);
        sdk().setReceiveMessageDelegate(nullptr);
    }
}

sdk::MessagingSdk& RongyunDev::sdk() const { return sdk_ ? *sdk_ : sdk::messagingSdk(); }

RongyunDev::ScreenPixels& RongyunDev::screenPixels() {
    // A replaceable, process-wide source; resetScreenPixels puts monitorPixels back after a test
    // has swapped it.
    static ScreenPixels source = monitorPixels;
    return source;
}

void RongyunDev::resetScreenPixels() { screenPixels() = monitorPixels; }

int RongyunDev::portraitSizeFor(std::optional<std::pair<int, int>> pixels) {
    // Only a 1242×2208 screen gets 56; every other size, and no screen at all, gets 46.
    return pixels && pixels->first == 1242 && pixels->second == 2208 ? 56 : 46;
}

void RongyunDev::requestToken(const std::string& userId, const std::string& name, const std::string& token,
                              const std::string& portaitUrl) {
    // The answers carry a weak reference, so the deferred work is tied to alive_, which lives and
    // dies with the adapter.
    std::weak_ptr<char> alive = alive_;
    sdk::MessagingUser user{userId, name, portaitUrl};
    sdk::ConnectCallbacks callbacks;
    // The SDK may answer on any thread; the answers touch the kit on the main loop.
    callbacks.success = [this, alive, user](const std::string& signedIn) {
        onLaterTurnWhile(alive, [this, user, signedIn] {
            g_message("userid:%s", signedIn.c_str());
            sdk().setCurrentUserInfo(user);
            sdk().refreshUserInfoCache(user, user.userId);
            sdk().setEnableMessageAttachUserInfo(false);
            // An emptied source counts as no screen, which leads to the 46-point portrait.
            const std::optional<std::pair<int, int>> pixels = screenPixels() ? screenPixels()() : std::nullopt;
            g_message("iPhone6 %d", pixels && pixels->first == 750 && pixels->second == 1334 ? 1 : 0);
            const int size = portraitSizeFor(pixels);
            sdk().setGlobalConversationPortraitSize(size, size);
        }, "messaging sign-in");
    };
    callbacks.error = [](int code) { g_message("--%d", code); };
    callbacks.tokenIncorrect = [] { g_message("token错误"); };
    sdk().connectWithToken(token, std::move(callbacks));
}

void RongyunDev::setUserid(const std::string& userId, const std::string& name, const std::string& portaitUrl) {
    const sdk::MessagingUser user{userId, name, portaitUrl};
    const std::optional<sdk::MessagingUser> current = sdk().currentUserInfo();
    // The signed-in user is refreshed in the kit only; knownUsers_ is not touched on this path.
    if (current && current->userId == userId) {
        sdk().setCurrentUserInfo(user);
        sdk().refreshUserInfoCache(user, userId);
        return;
    }
    auto known = std::find_if(knownUsers_.begin(), knownUsers_.end(), [&](const Record& r) { return r.userid == userId; });
    if (known == knownUsers_.end()) {
        // A first sighting is only recorded; the kit's cache is not refreshed for it.
        knownUsers_.push_back({userId, name, portaitUrl});
        return;
    }
    // A user seen before: the page's newer name and portrait win, and the
    // kit's cache forgets the old ones.
    if (known->name == name && known->portaitUrl == portaitUrl) return;
    known->name = name;
    known->portaitUrl = portaitUrl;
    sdk().refreshUserInfoCache(user, userId);
}

sdk::ChatScreenParameters RongyunDev::creatChat(const std::string& userId, const std::string& name,
                                                const std::string& headurl) {
    sdk::ChatScreenParameters chat;
    chat.conversationType = sdk::kConversationPrivate;
    chat.targetId = userId;
    chat.title = name;
    // The user is recorded before the parameters are returned, so the kit can answer questions
    // about the chat's partner.
    setUserid(userId, name, headurl);
    return chat;
}

sdk::ListScreenParameters RongyunDev::rongyunChatViewList() const {
    return {conversationListDisplayedTypes(), conversationListCollectedTypes(), false};
}

sdk::ChatScreenParameters RongyunDev::creatchatRoom(const std::string& discussionId,
                                                    const std::string& roomName) const {
    sdk::ChatScreenParameters chat;
    chat.conversationType = sdk::kConversationDiscussion;
    chat.targetId = discussionId;
    chat.title = roomName;
    chat.defaultHistoryMessageCount = kDiscussionHistoryCount;
    return chat;
}

void RongyunDev::addDiscussion(const std::vector<std::string>& list, const std::string& discussionId,
                               const std::string& headurl) {
    if (list.size() < 3) {
        g_warning("messaging: adding to discussion %s needs the user ids and a name; got %zu fields, nothing sent",
                  discussionId.c_str(), list.size());
        return;
    }
    // setUserid receives list[1] as it stands, the whole "|"-joined text, while the SDK gets the
    // pieces split at "|"; "u1|u2" sends {"u1","u2"}.
    setUserid(list[1], list[2], headurl);
    std::vector<std::string> ids;
    for (std::string_view id : splitAll(list[1], "|")) ids.emplace_back(id);
    sdk().addMemberToDiscussion(discussionId, ids, {});
}

void RongyunDev::remDiscussion(const std::string& userId, const std::string& discussionId) {
    // Empty callbacks: the outcome of the removal is not reported.
    sdk().removeMemberFromDiscussion(discussionId, userId, {});
}

void RongyunDev::getUserInfoWithUserId(const std::string& userId,
                                       std::function<void(std::optional<sdk::MessagingUser>)> completion) {
    g_debug("messaging: user information for %s", userId.c_str());
    // With no completion there is nobody to answer, so nothing else happens.
    if (!completion) return;
    if (userId.empty()) {
        completion(std::nullopt);
        return;
    }
    // A linear search of knownUsers_; ids that were only ever set as the current user are not
    // found here.
    for (const Record& r : knownUsers_) {
        if (r.userid == userId) {
            completion(sdk::MessagingUser{r.userid, r.name, r.portaitUrl});
            return;
        }
    }
    completion(std::nullopt);
}

void RongyunDev::onReceived(const sdk::ReceivedMessage& message, int) {
    g_message("=--%s", logExcerpt(message.content).c_str());
}

ConversationRowDestination destinationOfRow(int kind, const sdk::ConversationModel& model) {
    // Starts as Nothing, which is what any row kind other than collected or conversation returns.
    ConversationRowDestination out;
    // A collected row opens a list limited to that row's own type, marked as entered from the
    // collected row.
    if (kind == sdk::kRowCollected) {
        out.kind = ConversationRowDestination::Kind::List;
        out.list.displayedConversationTypes = {model.conversationType};
        out.list.enteredFromCollectedRow = true;
    } else if (kind == sdk::kRowConversation) {
        out.kind = ConversationRowDestination::Kind::Chat;
        out.chat.conversationType = model.conversationType;
        out.chat.targetId = model.targetId;
        const bool system = model.conversationType == sdk::kConversationSystem;
        // System conversations always get the fixed title instead of the model's own, and the same
        // text is used as the user name.
        out.chat.title = system ? RongyunDev::kSystemConversationTitle : model.conversationTitle;
        out.chat.userName = out.chat.title;
        out.chat.unreadMessageCount = model.unreadMessageCount;
        out.chat.enableNewMessageIndicator = true;
        out.chat.enableUnreadMessageIndicator = true;
    }
    return out;
}

}  // namespace velmora
