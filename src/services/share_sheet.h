#pragma once
// Sharing: the set-up of the sharing SDK from the sharing platforms' list,
// the record of authorised sharing accounts, and the share sheet that turns a
// ShareModel into the SDK's content and shows the targets.
#include "app/share_model.h"
#include "platform/sdk/sharing_sdk.h"
#include "services/share_service.h"
#include "services/sharing_accounts.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace velmora {

// ---- Set-up -------------------------------------------------------------------

// Registers the SDK and connects the platforms of "SharePlatforms.xml"
// (kind "share"), by position: 0 the SDK's key, 1 WeChat, 3 Sina Weibo,
// 5 QQ, 6 QZone; text message and pasteboard always. A shorter list (or an
// entry without the platform's attributes) connects only what it has and
// logs one warning naming what is missing.
void initSharePlatforms();
void initSharePlatforms(sdk::SharingSdk& sdk, const std::vector<std::map<std::string, std::string>>& entries);

// ---- Account record -------------------------------------------------------------

// The localized platform title of a type: 6 QZone, 2 Tencent Weibo,
// 1 Sina Weibo, anything else unknown.
std::string sharingAccountTitle(long long type);
// One user-information update: the first record of that type takes the new
// nickname, else a record is appended; the file is rewritten atomically (a
// failed write is logged and otherwise ignored).
void userInfoUpdateHandler(const sdk::SharingUserInfo& info);

// ---- Share sheet --------------------------------------------------------------

// The share list, in the order the sheet offers it.
const std::vector<sdk::SharePlatform>& shareTargets();
// The sheet's label of a target.
std::string shareTargetLabel(sdk::SharePlatform platform);

struct ShareBuild {
    std::string concent;  // the share text
    sdk::ShareContent content;
    sdk::ShareAuthOptions auth;
    sdk::ShareOptions options;
};

// The pure part of the share sheet. Writes `displayName` into the model's
// title when it is empty; `placeholder` is the localized "shareEnterContent".
ShareBuild buildShareContent(ShareModel& model, const std::string& displayName, const std::string& placeholder);

// What the share sheet shows, filled by the layers that own the widgets (the
// page layer installs the window's action sheet, progress overlay and
// clipboard). Until then each part logs.
struct ShareSheetUi {
    // An action sheet with a title, the targets' labels and a cancel button;
    // `chosen` gets the index of a label, or a negative number for cancel.
    std::function<void(const std::string& title, const std::vector<std::string>& labels,
                       std::function<void(int)> chosen)>
        showTargets;
    std::function<void(const std::string& text)> showSuccess;
    std::function<void(const std::string& text)> showError;
    // Puts the text on the clipboard; whether it could.
    std::function<bool(const std::string& text)> copyText;
};
ShareSheetUi& shareSheetUi();

// The share sheet of the app: an action sheet over the window with the seven
// targets; the pasteboard copies the share text, the others go to the
// sharing SDK. The outcome is shown with the progress overlay.
class HwShareSheet final : public ShareService {
public:
    // Reads the model during the call only: what the targets need is copied.
    void shareAllButtonClickHandler(GtkWidget* anchor, ShareModel& model) override;

    // The outcome of one share, as the sheet reports it.
    static void reportOutcome(sdk::ShareState state, const sdk::ShareError& error);
    // Runs a chosen target (tests call it in place of a tap).
    static void shareTo(sdk::SharePlatform platform, const ShareBuild& build, GtkWidget* anchor);
};

// "Sharing failed (error %d): %s"-like texts, filled without printf: the
// first %d takes the code, the first %@ or %s the description.
std::string fillShareFailureFormat(const std::string& format, int code, const std::string& description);

}  // namespace velmora
