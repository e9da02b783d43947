#pragma once
// The instant-messaging SDK and its screen kit: set-up with the app key, the
// user-information data source and the message-receiving delegate, sign-in
// with a token, the kit's user cache and settings, discussion membership and
// the kit's two screens (a conversation and the conversation list), which the
// app wraps in screens of its own.
//
// No desktop service stands behind it: the app runs with the logging default,
// whose sign-in and discussion calls answer an error on a later loop turn and
// whose screens show one line saying messaging is not available. Tests
// install the recording stand-in.
#include "platform/sdk/sdk_call_log.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace velmora::sdk {

// Conversation types of the kit.
enum ConversationType : int {
    kConversationPrivate = 1,
    kConversationDiscussion = 2,
    kConversationGroup = 3,
    kConversationSystem = 6,
    kConversationAppService = 7,
    kConversationPublicService = 8,
};
// Row kinds of the kit's conversation list.
enum ConversationRowKind : int {
    kRowConversation = 1,  // one conversation
    kRowCollected = 2,     // the conversations of one type, collected into one row
};

struct MessagingUser {
    std::string userId;
    std::string name;
    std::string portraitUri;
    bool operator==(const MessagingUser&) const = default;
};

struct ReceivedMessage {
    int conversationType = kConversationPrivate;
    std::string targetId;
    std::string senderUserId;
    std::string content;
};

// The kit asks it for the name and portrait of a user id. `completion` takes
// the user, or nothing for "no such user"; the kit waits until it is called.
class MessagingUserInfoDataSource {
public:
    virtual ~MessagingUserInfoDataSource() = default;
    virtual void getUserInfoWithUserId(const std::string& userId,
                                       std::function<void(std::optional<MessagingUser>)> completion) = 0;
};

class MessagingReceiveDelegate {
public:
    virtual ~MessagingReceiveDelegate() = default;
    // A message arrived; `left` more are still to come.
    virtual void onReceived(const ReceivedMessage& message, int left) = 0;
    // Whether the app shows its own local notification for the message
    // (otherwise the SDK does).
    virtual bool onCustomLocalNotification(const ReceivedMessage& message) = 0;
    // Whether the app plays its own alert sound (otherwise the SDK does).
    virtual bool onCustomAlertSound(const ReceivedMessage& message) = 0;
};

struct ConnectCallbacks {
    std::function<void(const std::string& userId)> success;
    std::function<void(int code)> error;
    std::function<void()> tokenIncorrect;
};

// Callbacks of discussion calls; the SDK may call them on any thread.
struct DiscussionCallbacks {
    std::function<void(const std::string& discussionId)> success;
    std::function<void(int code)> error;
};
struct MembershipCallbacks {
    std::function<void()> success;
    std::function<void(int code)> error;
};

// What the kit's conversation screen is made from.
struct ChatScreenParameters {
    int conversationType = kConversationPrivate;
    std::string targetId;
    std::string title;
    std::string userName;
    int unreadMessageCount = 0;
    bool enableNewMessageIndicator = false;
    bool enableUnreadMessageIndicator = false;
    int defaultHistoryMessageCount = 0;  // 0: the kit's own choice
    bool operator==(const ChatScreenParameters&) const = default;
};

// What the kit's conversation-list screen is made from.
struct ListScreenParameters {
    std::vector<int> displayedConversationTypes;
    std::vector<int> collectedConversationTypes;
    bool enteredFromCollectedRow = false;
    bool operator==(const ListScreenParameters&) const = default;
};

// One row of the conversation list, as the kit hands it to the app.
struct ConversationModel {
    int conversationType = kConversationPrivate;
    std::string targetId;
    std::string conversationTitle;
    int unreadMessageCount = 0;
};

// The list's row-selection callback: the row kind and the row's conversation.
using RowSelection = std::function<void(int kind, const ConversationModel& model)>;

class MessagingSdk {
public:
    virtual ~MessagingSdk() = default;
    virtual void initWithAppKey(const std::string& appKey) = 0;
    // Not owned; nullptr removes it.
    virtual void setUserInfoDataSource(MessagingUserInfoDataSource* source) = 0;
    virtual void setReceiveMessageDelegate(MessagingReceiveDelegate* delegate) = 0;
    virtual MessagingUserInfoDataSource* userInfoDataSource() const = 0;

    // Exactly one of the callbacks is called, later.
    virtual void connectWithToken(const std::string& token, ConnectCallbacks callbacks) = 0;
    virtual void setCurrentUserInfo(const MessagingUser& user) = 0;
    virtual std::optional<MessagingUser> currentUserInfo() const = 0;
    // Replaces the kit's cached information of `userId`.
    virtual void refreshUserInfoCache(const MessagingUser& user, const std::string& userId) = 0;
    virtual void setEnableMessageAttachUserInfo(bool attach) = 0;
    // Points.
    virtual void setGlobalConversationPortraitSize(int width, int height) = 0;

    virtual void createDiscussion(const std::string& name, const std::vector<std::string>& userIds,
                                  DiscussionCallbacks callbacks) = 0;
    virtual void addMemberToDiscussion(const std::string& discussionId, const std::vector<std::string>& userIds,
                                       MembershipCallbacks callbacks) = 0;
    virtual void removeMemberFromDiscussion(const std::string& discussionId, const std::string& userId,
                                            MembershipCallbacks callbacks) = 0;

    // The kit's screens' content (a new widget, floating). The list calls
    // `onSelect` on the main loop when a row is tapped, for as long as the
    // widget lives.
    virtual GtkWidget* createConversationView(const ChatScreenParameters& parameters) = 0;
    virtual GtkWidget* createConversationListView(const ListScreenParameters& parameters, RowSelection onSelect) = 0;
};

// The SDK the app uses: the logging default unless a test installed another.
MessagingSdk& messagingSdk();
// Installs `sdk` (not owned; the caller keeps it alive until it installs
// another); nullptr brings the default back.
void installMessagingSdk(MessagingSdk* sdk);

class UnavailableMessagingSdk : public MessagingSdk {
public:
    void initWithAppKey(const std::string& appKey) override;
    void setUserInfoDataSource(MessagingUserInfoDataSource* source) override;
    void setReceiveMessageDelegate(MessagingReceiveDelegate* delegate) override;
    MessagingUserInfoDataSource* userInfoDataSource() const override { return dataSource_; }
    // Answers kNotAvailableError on a later loop turn.
    void connectWithToken(const std::string& token, ConnectCallbacks callbacks) override;
    void setCurrentUserInfo(const MessagingUser& user) override;
    std::optional<MessagingUser> currentUserInfo() const override;
    void refreshUserInfoCache(const MessagingUser& user, const std::string& userId) override;
    void setEnableMessageAttachUserInfo(bool attach) override;
    void setGlobalConversationPortraitSize(int width, int height) override;
    void createDiscussion(const std::string& name, const std::vector<std::string>& userIds,
                          DiscussionCallbacks callbacks) override;
    void addMemberToDiscussion(const std::string& discussionId, const std::vector<std::string>& userIds,
                               MembershipCallbacks callbacks) override;
    void removeMemberFromDiscussion(const std::string& discussionId, const std::string& userId,
                                    MembershipCallbacks callbacks) override;
    // A placeholder with the localized line "messagingNotAvailable".
    GtkWidget* createConversationView(const ChatScreenParameters& parameters) override;
    GtkWidget* createConversationListView(const ListScreenParameters& parameters, RowSelection onSelect) override;

    static constexpr int kNotAvailableError = 30001;
    static constexpr const char* kPlaceholderKey = "messagingNotAvailable";

private:
    MessagingUserInfoDataSource* dataSource_ = nullptr;
    MessagingReceiveDelegate* delegate_ = nullptr;
};

// Records every call in the log ("messaging.<operation>") and keeps each
// callback for the test to answer, on the main loop or from a worker thread.
// The recording and the test-side calls belong to the main thread; only the
// kept callbacks may be called elsewhere.
class RecordingMessagingSdk : public MessagingSdk {
public:
    explicit RecordingMessagingSdk(SdkCallLog& log) : log_(log) {}
    void initWithAppKey(const std::string& appKey) override;
    void setUserInfoDataSource(MessagingUserInfoDataSource* source) override;
    void setReceiveMessageDelegate(MessagingReceiveDelegate* delegate) override;
    MessagingUserInfoDataSource* userInfoDataSource() const override { return dataSource; }
    void connectWithToken(const std::string& token, ConnectCallbacks callbacks) override;
    void setCurrentUserInfo(const MessagingUser& user) override;
    std::optional<MessagingUser> currentUserInfo() const override { return currentUser; }
    void refreshUserInfoCache(const MessagingUser& user, const std::string& userId) override;
    void setEnableMessageAttachUserInfo(bool attach) override;
    void setGlobalConversationPortraitSize(int width, int height) override;
    void createDiscussion(const std::string& name, const std::vector<std::string>& userIds,
                          DiscussionCallbacks callbacks) override;
    void addMemberToDiscussion(const std::string& discussionId, const std::vector<std::string>& userIds,
                               MembershipCallbacks callbacks) override;
    void removeMemberFromDiscussion(const std::string& discussionId, const std::string& userId,
                                    MembershipCallbacks callbacks) override;
    // A box with a label naming the screen ("chat 1 u7 Alice", "list 1,2,7").
    GtkWidget* createConversationView(const ChatScreenParameters& parameters) override;
    GtkWidget* createConversationListView(const ListScreenParameters& parameters, RowSelection onSelect) override;

    // What the app set.
    MessagingUserInfoDataSource* dataSource = nullptr;
    MessagingReceiveDelegate* delegate = nullptr;
    std::optional<MessagingUser> currentUser;

    // Callbacks waiting for the test's answer, in call order.
    std::vector<ConnectCallbacks> connects;
    struct DiscussionRequest {
        std::string name;
        std::vector<std::string> userIds;
        DiscussionCallbacks callbacks;
    };
    std::vector<DiscussionRequest> discussions;
    struct MembershipRequest {
        std::string discussionId;
        std::vector<std::string> userIds;
        MembershipCallbacks callbacks;
    };
    std::vector<MembershipRequest> additions;
    std::vector<MembershipRequest> removals;
    std::vector<ChatScreenParameters> chatScreens;
    std::vector<ListScreenParameters> listScreens;

    // Test side: the kit asks the data source about `userId`. The outer
    // optional is empty when the source did not answer within the call.
    std::optional<std::optional<MessagingUser>> askUserInfo(const std::string& userId);
    // Test side: a message arrives; the delegate's two answers (own
    // notification, own sound). False, false with no delegate.
    std::pair<bool, bool> receive(const ReceivedMessage& message, int left);
    // Test side: a tap on a row of the list made last (while it lives).
    bool selectRow(int kind, const ConversationModel& model);

private:
    SdkCallLog& log_;
    std::weak_ptr<RowSelection> lastList_;  // the last list's callback, while its widget lives
};

// "1,2,7": conversation types for the log.
std::string typesText(const std::vector<int>& types);

}  // namespace velmora::sdk
