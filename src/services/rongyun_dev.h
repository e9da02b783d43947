#pragma once
// The process-wide adapter between the pages' messaging commands and the
// messaging SDK: set-up with the configured app key on first use, sign-in
// with a token, the known users that answer the kit's user-information
// questions, the parameters of the kit's screens, and discussion membership.
//
// Known users: one record per user id. A page that sends a user again (a
// "refresh") updates that record's name and portrait and the kit's cache of
// that id, so chats never keep a stale name or portrait until a restart.
#include "platform/sdk/messaging_sdk.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

class RongyunDev : public sdk::MessagingUserInfoDataSource, public sdk::MessagingReceiveDelegate {
public:
    // A known user.
    struct Record {
        std::string userid;
        std::string name;
        std::string portaitUrl;
        bool operator==(const Record&) const = default;
    };

    // The shared instance: made on first use, which sets up the installed SDK
    // with the configuration's RONG_CLOUD_APP_KEY. Kept until the process ends.
    static RongyunDev& sharedObject();

    // An adapter set up on `sdk` (what the first use of sharedObject does with
    // the installed SDK); without `sdk`, every call reaches whichever SDK is
    // installed at the time.
    RongyunDev(sdk::MessagingSdk* sdk, const std::optional<std::string>& appKey);
    ~RongyunDev() override;
    RongyunDev(const RongyunDev&) = delete;
    RongyunDev& operator=(const RongyunDev&) = delete;

    sdk::MessagingSdk& sdk() const;

    // Connects with `token`. Success makes (userId, name, portrait) the current
    // user; failures are only logged.
    void requestToken(const std::string& userId, const std::string& name, const std::string& token,
                      const std::string& portaitUrl);
    // A private chat with `userId`, titled `name`; records the user.
    sdk::ChatScreenParameters creatChat(const std::string& userId, const std::string& name,
                                        const std::string& headurl);
    sdk::ListScreenParameters rongyunChatViewList() const;
    // Records a user, or updates the record (and the kit's cache) of one seen before.
    void setUserid(const std::string& userId, const std::string& name, const std::string& portaitUrl);
    // A discussion's chat.
    sdk::ChatScreenParameters creatchatRoom(const std::string& discussionId, const std::string& roomName) const;
    // `list` is the command's fields: [1] the user ids to add, separated by
    // "|", and the name [2] of the user recorded with `headurl`. Fewer than
    // three fields: logged, nothing done.
    void addDiscussion(const std::vector<std::string>& list, const std::string& discussionId,
                       const std::string& headurl);
    void remDiscussion(const std::string& userId, const std::string& discussionId);

    const std::vector<Record>& knownUsers() const { return knownUsers_; }

    // The kit's questions. Every user-information question is answered within
    // the call (no user for an empty or unknown id), so the kit never waits.
    void getUserInfoWithUserId(const std::string& userId,
                               std::function<void(std::optional<sdk::MessagingUser>)> completion) override;
    void onReceived(const sdk::ReceivedMessage& message, int left) override;
    bool onCustomLocalNotification(const sdk::ReceivedMessage&) override { return false; }
    bool onCustomAlertSound(const sdk::ReceivedMessage&) override { return false; }

    // The size in pixels of the screen the window is on (geometry × scale);
    // nothing when there is no display. Tests set their own.
    using ScreenPixels = std::function<std::optional<std::pair<int, int>>()>;
    static ScreenPixels& screenPixels();
    static void resetScreenPixels();
    // The conversation portrait size (points) for a screen of that many pixels.
    static int portraitSizeFor(std::optional<std::pair<int, int>> pixels);

    static constexpr int kDiscussionHistoryCount = 20;
    static constexpr const char* kSystemConversationTitle = "系统消息";

private:
    sdk::MessagingSdk* sdk_;
    std::vector<Record> knownUsers_;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);  // sign-in answers check it
};

// What a tap on a row of the conversation list opens: for a collected row, a
// list of that row's one type; for a conversation, its chat; else nothing.
struct ConversationRowDestination {
    enum class Kind { Nothing, List, Chat } kind = Kind::Nothing;
    sdk::ListScreenParameters list;
    sdk::ChatScreenParameters chat;
};
ConversationRowDestination destinationOfRow(int kind, const sdk::ConversationModel& model);

// The conversation types the list shows, and those it collects into one row.
std::vector<int> conversationListDisplayedTypes();
std::vector<int> conversationListCollectedTypes();

}  // namespace velmora
