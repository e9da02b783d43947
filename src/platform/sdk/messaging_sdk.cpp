/*
 * Holds the process-wide choice of messaging SDK and its two implementations. The unavailable SDK
 * logs each call, answers every error callback on a later loop turn and builds one-line
 * placeholder screens. The recording SDK writes each call to the SdkCallLog and keeps callbacks
 * and screen parameters in public vectors. Its askUserInfo, receive and selectRow methods then
 * drive the app's data source, its delegate and the last list's row callback. messagingSdk()
 * returns whatever was installed, or the default when nothing was.
 */
#include "platform/sdk/messaging_sdk.h"

#include "platform/later_turn.h"
#include "platform/localized_strings.h"

#include <gtk/gtk.h>

#include <utility>

namespace velmora::sdk {

namespace {

// A function-local static gives one slot, set up on first use, that installMessagingSdk writes and
// messagingSdk reads; nullptr means nothing is installed.
MessagingSdk*& installed() {
    static MessagingSdk* sdk = nullptr;
    return sdk;
}

// {"u1","u2","u3"} with "|" gives "u1|u2|u3"; a single element gets no separator, and an empty
// vector gives an empty string.
std::string joined(const std::vector<std::string>& texts, const char* separator) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) out += separator;
        out += texts[i];
    }
    return out;
}

// The three fields are joined with "/" to make one log argument; {"u7","A",""} gives "u7/A/", with
// an empty field kept as an empty segment.
std::string userText(const MessagingUser& user) { return user.userId + "/" + user.name + "/" + user.portraitUri; }

// A centred label in a vertical box that fills the screen.
GtkWidget* screenWithLine(const std::string& line, const char* name) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_hexpand(box, TRUE);
    gtk_widget_set_vexpand(box, TRUE);
    gtk_widget_set_name(box, name);
    GtkWidget* label = gtk_label_new(line.c_str());
    // Wrapping and the 24-pixel side margins keep a long localized line inside the screen, so it
    // does not force the box wider.
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_widget_set_vexpand(label, TRUE);
    gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(label, 24);
    gtk_widget_set_margin_end(label, 24);
    gtk_box_append(GTK_BOX(box), label);
    return box;
}

void errorLater(std::function<void(int)> error) {
    // An empty error callback means no answer was asked for, so nothing is queued.
    if (!error) return;
    // The callback is moved into the lambda, so it stays alive until the later turn; it always
    // receives kNotAvailableError.
    onLaterTurn([error = std::move(error)] { error(UnavailableMessagingSdk::kNotAvailableError); },
                "messaging error answer");
}

}  // namespace

// Works the same way as joined, with a comma: {1,2,7} gives "1,2,7".
std::string typesText(const std::vector<int>& types) {
    std::string out;
    for (size_t i = 0; i < types.size(); ++i) {
        if (i) out += ",";
        out += std::to_string(types[i]);
    }
    return out;
}

MessagingSdk& messagingSdk() {
    // Never destroyed: SDK calls may come until the process ends.
    static auto* fallback = new UnavailableMessagingSdk;
    // The slot is read on every call, so installing or clearing an SDK takes effect for the next
    // caller without touching references already handed out.
    MessagingSdk* sdk = installed();
    return sdk ? *sdk : *fallback;
}

// Overwrites the earlier pointer without doing anything to that SDK.
void installMessagingSdk(MessagingSdk* sdk) { installed() = sdk; }

// ---- the logging default --------------------------------------------------------

void UnavailableMessagingSdk::initWithAppKey(const std::string&) { logUnavailable("messaging", "initWithAppKey"); }
void UnavailableMessagingSdk::setUserInfoDataSource(MessagingUserInfoDataSource* source) {
    logUnavailable("messaging", "setUserInfoDataSource");
    // Stored so that userInfoDataSource() returns what was set.
    dataSource_ = source;
}
void UnavailableMessagingSdk::setReceiveMessageDelegate(MessagingReceiveDelegate* delegate) {
    logUnavailable("messaging", "setReceiveMessageDelegate");
    delegate_ = delegate;
}
void UnavailableMessagingSdk::connectWithToken(const std::string&, ConnectCallbacks callbacks) {
    logUnavailable("messaging", "connectWithToken");
    // Only the error callback is answered; success and tokenIncorrect are dropped along with
    // `callbacks`, so exactly one callback fires.
    errorLater(std::move(callbacks.error));
}
void UnavailableMessagingSdk::setCurrentUserInfo(const MessagingUser&) {
    logUnavailable("messaging", "setCurrentUserInfo");
}
std::optional<MessagingUser> UnavailableMessagingSdk::currentUserInfo() const {
    logUnavailable("messaging", "currentUserInfo");
    // Always empty, whatever setCurrentUserInfo was given.
    return std::nullopt;
}
void UnavailableMessagingSdk::refreshUserInfoCache(const MessagingUser&, const std::string&) {
    logUnavailable("messaging", "refreshUserInfoCache");
}
void UnavailableMessagingSdk::setEnableMessageAttachUserInfo(bool) {
    logUnavailable("messaging", "setEnableMessageAttachUserInfo");
}
void UnavailableMessagingSdk::setGlobalConversationPortraitSize(int, int) {
    logUnavailable("messaging", "setGlobalConversationPortraitSize");
}
void UnavailableMessagingSdk::createDiscussion(const std::string&, const std::vector<std::string>&,
                                               DiscussionCallbacks callbacks) {
    logUnavailable("messaging", "createDiscussion");
    errorLater(std::move(callbacks.error));
}
void UnavailableMessagingSdk::addMemberToDiscussion(const std::string&, const std::vector<std::string>&,
                                                    MembershipCallbacks callbacks) {
    logUnavailable("messaging", "addMemberToDiscussion");
    errorLater(std::move(callbacks.error));
}
void UnavailableMessagingSdk::removeMemberFromDiscussion(const std::string&, const std::string&,
                                                         MembershipCallbacks callbacks) {
    logUnavailable("messaging", "removeMemberFromDiscussion");
    errorLater(std::move(callbacks.error));
}
GtkWidget* UnavailableMessagingSdk::createConversationView(const ChatScreenParameters&) {
    logUnavailable("messaging", "createConversationView");
    // The placeholder text comes from the localized key; the two screens differ only in their
    // widget names.
    return screenWithLine(localizedString(kPlaceholderKey), "messaging-conversation");
}
GtkWidget* UnavailableMessagingSdk::createConversationListView(const ListScreenParameters&, RowSelection) {
    logUnavailable("messaging", "createConversationListView");
    // onSelect is dropped here, so no row of this list can ever be selected.
    return screenWithLine(localizedString(kPlaceholderKey), "messaging-conversation-list");
}

// ---- the recording stand-in -------------------------------------------------------

void RecordingMessagingSdk::initWithAppKey(const std::string& appKey) {
    log_.record("messaging", "initWithAppKey", {appKey});
}
void RecordingMessagingSdk::setUserInfoDataSource(MessagingUserInfoDataSource* source) {
    // Only whether a source is present is logged ("set" or "none"), not the pointer itself.
    log_.record("messaging", "setUserInfoDataSource", {source ? "set" : "none"});
    dataSource = source;
}
void RecordingMessagingSdk::setReceiveMessageDelegate(MessagingReceiveDelegate* d) {
    log_.record("messaging", "setReceiveMessageDelegate", {d ? "set" : "none"});
    delegate = d;
}
void RecordingMessagingSdk::connectWithToken(const std::string& token, ConnectCallbacks callbacks) {
    log_.record("messaging", "connectWithToken", {token});
    // Nothing is called here; the callbacks wait in call order until the test answers them.
    connects.push_back(std::move(callbacks));
}
void RecordingMessagingSdk::setCurrentUserInfo(const MessagingUser& user) {
    log_.record("messaging", "setCurrentUserInfo", {userText(user)});
    currentUser = user;
}
void RecordingMessagingSdk::refreshUserInfoCache(const MessagingUser& user, const std::string& userId) {
    // Logged only; no cache is kept, and currentUser is left unchanged.
    log_.record("messaging", "refreshUserInfoCache", {userText(user), userId});
}
void RecordingMessagingSdk::setEnableMessageAttachUserInfo(bool attach) {
    log_.record("messaging", "setEnableMessageAttachUserInfo", {flagText(attach)});
}
void RecordingMessagingSdk::setGlobalConversationPortraitSize(int width, int height) {
    log_.record("messaging", "setGlobalConversationPortraitSize", {std::to_string(width), std::to_string(height)});
}
void RecordingMessagingSdk::createDiscussion(const std::string& name, const std::vector<std::string>& userIds,
                                             DiscussionCallbacks callbacks) {
    // The user ids become one log argument: {"u1","u2"} gives "u1|u2".
    log_.record("messaging", "createDiscussion", {name, joined(userIds, "|")});
    discussions.push_back({name, userIds, std::move(callbacks)});
}
void RecordingMessagingSdk::addMemberToDiscussion(const std::string& discussionId,
                                                  const std::vector<std::string>& userIds,
                                                  MembershipCallbacks callbacks) {
    log_.record("messaging", "addMemberToDiscussion", {discussionId, joined(userIds, "|")});
    additions.push_back({discussionId, userIds, std::move(callbacks)});
}
void RecordingMessagingSdk::removeMemberFromDiscussion(const std::string& discussionId, const std::string& userId,
                                                       MembershipCallbacks callbacks) {
    log_.record("messaging", "removeMemberFromDiscussion", {discussionId, userId});
    // The single id is wrapped in a one-element vector, so additions and removals share the
    // MembershipRequest shape.
    removals.push_back({discussionId, {userId}, std::move(callbacks)});
}

GtkWidget* RecordingMessagingSdk::createConversationView(const ChatScreenParameters& p) {
    // The unread count and the indicator flags are not logged, but chatScreens keeps the full
    // parameters.
    log_.record("messaging", "createConversationView",
                {std::to_string(p.conversationType), p.targetId, p.title, p.userName});
    chatScreens.push_back(p);
    // Gives a label such as "chat 1 u7 T" for type 1, target "u7" and title "T".
    return screenWithLine("chat " + std::to_string(p.conversationType) + " " + p.targetId + " " + p.title,
                          "messaging-conversation");
}

GtkWidget* RecordingMessagingSdk::createConversationListView(const ListScreenParameters& p, RowSelection onSelect) {
    log_.record("messaging", "createConversationListView",
                {typesText(p.displayedConversationTypes), typesText(p.collectedConversationTypes),
                 flagText(p.enteredFromCollectedRow)});
    listScreens.push_back(p);
    // Only the displayed types appear on the label; the collected types and the flag show up only
    // in the log.
    GtkWidget* view = screenWithLine("list " + typesText(p.displayedConversationTypes), "messaging-conversation-list");
    // The callback lives as long as the widget.
    auto* held = new std::shared_ptr<RowSelection>(std::make_shared<RowSelection>(std::move(onSelect)));
    // Each new list replaces the previous one, so selectRow reaches only the list made most
    // recently.
    lastList_ = *held;
    g_object_set_data_full(G_OBJECT(view), "velmora-row-selection", held,
                           [](gpointer data) { delete static_cast<std::shared_ptr<RowSelection>*>(data); });
    return view;
}

std::optional<std::optional<MessagingUser>> RecordingMessagingSdk::askUserInfo(const std::string& userId) {
    // With no source, the outer optional stays empty, the same result as a source that gave no
    // answer.
    if (!dataSource) return std::nullopt;
    // Shared: a source that answers after the call must not write into a gone frame.
    auto answer = std::make_shared<std::optional<std::optional<MessagingUser>>>();
    // A source that answers inside the call fills *answer before the return. A later answer writes
    // into the shared object the lambda keeps alive, and the caller never sees it.
    dataSource->getUserInfoWithUserId(userId, [answer](std::optional<MessagingUser> user) { *answer = std::move(user); });
    // An empty outer optional means no answer arrived; an outer value with an empty inner one
    // means the source said "no such user".
    return *answer;
}

std::pair<bool, bool> RecordingMessagingSdk::receive(const ReceivedMessage& message, int left) {
    // With no delegate, onReceived is not called at all.
    if (!delegate) return {false, false};
    delegate->onReceived(message, left);
    // The elements of a braced list are evaluated left to right, so the notification question is
    // asked before the sound question, and both come after onReceived.
    return {delegate->onCustomLocalNotification(message), delegate->onCustomAlertSound(message)};
}

bool RecordingMessagingSdk::selectRow(int kind, const ConversationModel& model) {
    // The lock fails once the list widget is gone. The local shared_ptr keeps the callback alive
    // during the call, even if the callback destroys the widget.
    std::shared_ptr<RowSelection> select = lastList_.lock();
    // Also false when the list was made with an empty callback.
    if (!select || !*select) return false;
    (*select)(kind, model);
    return true;
}

}  // namespace velmora::sdk
