/*
 * Sets up the sharing SDK from the platform list, keeps the authorised-account record in step with
 * the SDK's user-information updates, and runs the share sheet. A share goes from
 * shareAllButtonClickHandler to buildShareContent, which turns the ShareModel into one ShareBuild
 * of text, per-platform units, auth and sheet options. It then passes through
 * shareSheetUi().showTargets and shareTo for the chosen index, to the SDK or the clipboard, and
 * ends in reportOutcome. shareSheetUi is one process-wide set of callbacks that starts as logging
 * defaults. shareTargets fixes the index order that both the labels and the choice use.
 */
#include "services/share_sheet.h"

#include "app/app_delegate.h"
#include "config/uxml.h"
#include "platform/app_folders.h"
#include "platform/bundle_info.h"
#include "platform/kept_file.h"
#include "platform/localized_strings.h"
#include "platform/log_excerpt.h"
#include "platform/sdk/sdks.h"
#include "platform/text_values.h"

#include <initializer_list>
#include <memory>

namespace velmora {

using sdk::SharePlatform;

// ---------------------------------------------------------------------------
// Set-up

namespace {

// Returns null both when the entry index is past the list's end and when the entry lacks the
// attribute, so callers can tell absent from empty.
const std::string* attribute(const std::vector<std::map<std::string, std::string>>& entries, size_t index,
                             const std::string& name) {
    if (index >= entries.size()) return nullptr;
    auto it = entries[index].find(name);
    return it == entries[index].end() ? nullptr : &it->second;
}

// Missing entries and absent attributes read as empty text. A platform whose entry has only some
// of its attributes is still connected, with empty text for the rest.
std::string valueOf(const std::vector<std::map<std::string, std::string>>& entries, size_t index,
                    const std::string& name) {
    const std::string* value = attribute(entries, index, name);
    return value ? *value : std::string();
}

}  // namespace

// Uses the process's sharing SDK and the entries jiexiXML returns for SharePlatforms, kind
// "share".
void initSharePlatforms() {
    initSharePlatforms(*sdk::sdks().sharing, UXml::shareUxml().jiexiXML("SharePlatforms", "share"));
}

void initSharePlatforms(sdk::SharingSdk& sdk, const std::vector<std::map<std::string, std::string>>& entries) {
    std::vector<std::string> missing;
    // An empty list skips registration and the user-info observer entirely. Every keyed platform
    // below is then reported missing.
    if (!entries.empty()) {
        sdk.registerApp(valueOf(entries, 0, "AppKey"));
        sdk.setUserInfoObserver(userInfoUpdateHandler);
        sdk.allowQZoneWebAuthorisation();
    } else {
        missing.push_back("the SDK's key (entry 0)");
    }
    // A platform's entry counts when it carries one of the attributes the
    // platform reads (the demo's list has other platforms in those places).
    auto has = [&](size_t index, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (attribute(entries, index, name)) return true;
        }
        return false;
    };
    // Entries 2 and 4 are never read. For example, a four-entry list can connect WeChat and Sina
    // Weibo and reports QQ and QZone as missing.
    if (has(1, {"AppId", "AppSecret"})) sdk.connectWeChat(valueOf(entries, 1, "AppId"), valueOf(entries, 1, "AppSecret"));
    else missing.push_back("WeChat (entry 1)");
    if (has(3, {"AppKey", "AppSecret", "RedirectUrl"})) {
        sdk.connectSinaWeibo(valueOf(entries, 3, "AppKey"), valueOf(entries, 3, "AppSecret"),
                             valueOf(entries, 3, "RedirectUrl"));
    } else {
        missing.push_back("Sina Weibo (entry 3)");
    }
    if (has(5, {"AppId"})) sdk.connectQQ(valueOf(entries, 5, "AppId"));
    else missing.push_back("QQ (entry 5)");
    if (has(6, {"AppId", "AppKey"})) sdk.connectQZone(valueOf(entries, 6, "AppId"), valueOf(entries, 6, "AppKey"));
    else missing.push_back("QZone (entry 6)");
    // These two need no keys and are connected whatever the list holds.
    sdk.connectTextMessage();
    sdk.connectPasteboard();
    if (!missing.empty()) {
        std::string list;
        // Joins the items with ", ", for example "QQ (entry 5), QZone (entry 6)".
        for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
        g_warning("sharing: SharePlatforms has %zu entries, not the 7 the platforms need; not connected: %s",
                  entries.size(), list.c_str());
    }
}

// ---------------------------------------------------------------------------
// Account record

std::filesystem::path sharingAccountsFile() { return appFolders().temporary / "authListCache.plist"; }

// Only these three types get their own title. Any other type number, including one another
// platform reports, gets the unknown text.
std::string sharingAccountTitle(long long type) {
    switch (type) {
    case sdk::SharingSdk::kPlatformQZone: return localizedString("TEXT_QZONE");
    case sdk::SharingSdk::kPlatformTencentWeibo: return localizedString("TEXT_TENCENT_WEIBO");
    case sdk::SharingSdk::kPlatformSinaWeibo: return localizedString("TEXT_SINA_WEIBO");
    default: return localizedString("TEXT_UNKNOWN");
    }
}

// Each update reads, changes and rewrites the whole file. A missing or unreadable file starts from
// an empty list, so that update leaves a file holding just this one account.
void userInfoUpdateHandler(const sdk::SharingUserInfo& info) {
    const std::filesystem::path file = sharingAccountsFile();
    std::vector<SharingAccount> accounts = readSharingAccounts(file);
    bool found = false;
    for (SharingAccount& account : accounts) {
        // Matching is by platform type alone, and only the first record of a type changes.
        // Duplicates already in the file stay as they are.
        if (account.type == info.platformType) {
            account.username = info.nickname;
            found = true;
            break;
        }
    }
    // A new record's title is fixed at the time of this update and is not refreshed later.
    if (!found) accounts.push_back({sharingAccountTitle(info.platformType), info.platformType, info.nickname});
    // Saved off the main loop; readSharingAccounts reads it back at once.
    saveKeptText(file, sharingAccountsPlist(accounts));
}

// ---------------------------------------------------------------------------
// Share sheet

const std::vector<SharePlatform>& shareTargets() {
    // This order is the sheet's index space: label i and choice i both mean targets[i]. WeChatFav
    // and TencentWeibo have labels but are not offered.
    static const std::vector<SharePlatform> targets = {
        SharePlatform::WeChatSession, SharePlatform::WeChatTimeline, SharePlatform::SinaWeibo, SharePlatform::QQ,
        SharePlatform::QZone,         SharePlatform::Sms,            SharePlatform::Copy};
    return targets;
}

std::string shareTargetLabel(SharePlatform platform) {
    switch (platform) {
    case SharePlatform::WeChatSession: return "微信好友";
    case SharePlatform::WeChatTimeline: return "微信朋友圈";
    case SharePlatform::WeChatFav: return "微信收藏";
    case SharePlatform::SinaWeibo: return "新浪微博";
    case SharePlatform::TencentWeibo: return "腾讯微博";
    case SharePlatform::QQ: return "QQ";
    case SharePlatform::QZone: return "QQ空间";
    case SharePlatform::Sms: return "短信";
    case SharePlatform::Copy: return "复制";
    }
    // Reached only for a value outside the listed cases, giving an empty label.
    return "";
}

ShareBuild buildShareContent(ShareModel& model, const std::string& displayName, const std::string& placeholder) {
    // Changes the caller's model: an empty title takes the display name, and every later title
    // field reads that filled value.
    if (model.sTitle.empty()) model.sTitle = displayName;

    ShareBuild build;
    // Both placeholders mean the page gave no content: the localized one the
    // legacy engine stores, and the one the modern engine stores whatever
    // the locale.
    const bool textAlone = model.sContent.empty() || textContains(model.sContent, placeholder) ||
                           textContains(model.sContent, kShareContentPlaceholder);
    // With no real content the text is just the link; otherwise it is content, a space, then the
    // link. Content "Hi" with url "u" gives "Hi u", and an empty url leaves "Hi " with a trailing
    // space.
    build.concent = textAlone ? model.sUrl : model.sContent + " " + model.sUrl;

    sdk::ShareImage image;
    // A model image address wins. Without one, the named bundled resource is used.
    if (!model.sImage.empty()) image.url = model.sImage;
    else image.resourceName = "AppIcon-160x60";
    g_message("--------%s", logExcerpt(model.sImage).c_str());

    // c is the general content; the units below give per-platform values, each copying the same
    // text, title, url and image.
    sdk::ShareContent& c = build.content;
    c.text = build.concent;
    c.defaultText = "";
    c.image = image;
    c.title = model.sTitle;
    c.url = model.sUrl;
    c.description = std::nullopt;
    c.mediaType = sdk::ShareMediaType::News;

    using sdk::ShareMediaType;
    using sdk::ShareUnit;
    // QZone carries the share text as its comment and takes Inherit as its media type.
    ShareUnit qzone{SharePlatform::QZone, ShareMediaType::Inherit};
    qzone.title = model.sTitle;
    qzone.url = model.sUrl;
    qzone.comment = build.concent;
    qzone.image = image;
    ShareUnit qq{SharePlatform::QQ, ShareMediaType::News};
    qq.content = build.concent;
    qq.title = model.sTitle;
    qq.url = model.sUrl;
    qq.image = image;
    // The WeChat units differ only in target and media type: the timeline is set to News, while
    // session and favourites take Inherit.
    auto weChat = [&](SharePlatform platform, ShareMediaType type) {
        ShareUnit unit{platform, type};
        unit.content = build.concent;
        unit.title = model.sTitle;
        unit.url = model.sUrl;
        unit.thumbImage = image;
        unit.image = image;
        return unit;
    };
    // Text message and pasteboard carry only the text, with no link or image of their own.
    ShareUnit sms{SharePlatform::Sms, ShareMediaType::Inherit};
    sms.content = build.concent;
    ShareUnit copy{SharePlatform::Copy, ShareMediaType::Inherit};
    copy.content = build.concent;
    // Seven units: the list includes WeChatFav, which the sheet never offers, and none for Sina
    // Weibo.
    c.units = {qzone,
               qq,
               weChat(SharePlatform::WeChatSession, ShareMediaType::Inherit),
               weChat(SharePlatform::WeChatTimeline, ShareMediaType::News),
               weChat(SharePlatform::WeChatFav, ShareMediaType::Inherit),
               sms,
               copy};

    // The app's view delegate serves as both the auth view and the sheet appearance. Only a raw
    // pointer is kept in the build, so the delegate must outlive any share that uses it.
    sdk::ShareViewAppearance* appearance = AppDelegate::shared().viewDelegate.get();
    build.auth.autoAuth = true;
    build.auth.allowCallback = false;
    build.auth.viewStyle = 2;
    build.auth.viewDelegate = appearance;
    build.auth.powerByHidden = true;
    build.options.title = model.sTitle;
    build.options.defaultOneKeyShareList = true;
    // Edit-view buttons are hidden for QQ and the two offered WeChat targets.
    build.options.hiddenEditViewButtons = {SharePlatform::QQ, SharePlatform::WeChatSession,
                                           SharePlatform::WeChatTimeline};
    build.options.showKeyboardOnEdit = false;
    build.options.appearanceDelegate = appearance;
    return build;
}

// Each of %d and %@/%s is replaced at most once; a second occurrence, an unknown specifier or a
// trailing lone % stays as written. For example, "Err %d: %@ (%d)" with 7 and "x" gives "Err 7: x
// (%d)".
std::string fillShareFailureFormat(const std::string& format, int code, const std::string& description) {
    std::string out;
    bool codeDone = false, textDone = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            char next = format[i + 1];
            if (next == 'd' && !codeDone) {
                out += std::to_string(code);
                codeDone = true;
                ++i;
                continue;
            }
            if ((next == '@' || next == 's') && !textDone) {
                out += description;
                textDone = true;
                ++i;
                continue;
            }
            // %% always becomes a single %, even after both fields have been filled.
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

ShareSheetUi& shareSheetUi() {
    // Built once on first use. The widget layer replaces members in place and every caller reads
    // through this reference, so a replacement applies from the next share on.
    static ShareSheetUi ui = [] {
        ShareSheetUi d;
        // The default never calls chosen, so without a window no share starts.
        d.showTargets = [](const std::string& title, const std::vector<std::string>&, std::function<void(int)>) {
            g_message("share sheet \"%s\": no window to show it in", title.c_str());
        };
        d.showSuccess = [](const std::string& text) { g_message("share: %s", text.c_str()); };
        d.showError = [](const std::string& text) { g_message("share: %s", text.c_str()); };
        // By default the copy fails, so the copy target ends in the failure outcome until a
        // clipboard is installed.
        d.copyText = [](const std::string&) { return false; };
        return d;
    }();
    return ui;
}

// Begin and Cancel show nothing. Success and Fail each show through the UI callback when one is
// set, and also log the localized text.
void HwShareSheet::reportOutcome(sdk::ShareState state, const sdk::ShareError& error) {
    switch (state) {
    case sdk::ShareState::Success:
        if (shareSheetUi().showSuccess) shareSheetUi().showSuccess("分享成功");
        g_message("%s", localizedString("TEXT_ShARE_SUC").c_str());
        break;
    case sdk::ShareState::Fail:
        // The shown failure text appends the SDK's description directly; only the logged text goes
        // through the localized format.
        if (shareSheetUi().showError) shareSheetUi().showError("分享失败，" + error.description);
        g_message("%s", fillShareFailureFormat(localizedString("TEXT_ShARE_FAI"), error.code, error.description).c_str());
        break;
    case sdk::ShareState::Begin:
    case sdk::ShareState::Cancel:
        break;
    }
}

// The copy target never reaches the SDK. A missing or failing copyText reports Fail with code -1.
void HwShareSheet::shareTo(SharePlatform platform, const ShareBuild& build, GtkWidget* anchor) {
    if (platform == SharePlatform::Copy) {
        // The pasteboard works on the desktop: the share text, without image.
        if (!shareSheetUi().copyText || !shareSheetUi().copyText(build.concent)) {
            reportOutcome(sdk::ShareState::Fail, {-1, "the text could not be copied"});
            return;
        }
        reportOutcome(sdk::ShareState::Success, {});
        return;
    }
    // Every other target goes to the SDK with the anchor, which may be null, and with
    // reportOutcome as the completion.
    sdk::sdks().sharing->share(platform, build.content, build.auth, build.options, anchor, reportOutcome);
}

void HwShareSheet::shareAllButtonClickHandler(GtkWidget* anchor, ShareModel& model) {
    // The build is shared with the choice callback, so it outlives both this call and the model. A
    // later change to the model does not change what is shared.
    auto build = std::make_shared<ShareBuild>(buildShareContent(model, BundleInfo::current().displayName,
                                                                localizedString("shareEnterContent")));
    std::vector<std::string> labels;
    for (SharePlatform platform : shareTargets()) labels.push_back(shareTargetLabel(platform));
    // The anchor only travels to the SDK; it may go before a target is chosen.
    auto anchorRef = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef* w) {
        g_weak_ref_clear(w);
        delete w;
    });
    g_weak_ref_init(anchorRef.get(), anchor);
    // Without showTargets nothing is shown, and the build and weak reference are released when
    // this call returns.
    if (!shareSheetUi().showTargets) return;
    shareSheetUi().showTargets(build->options.title, labels, [build, anchorRef](int choice) {
        // A negative choice means cancel, and an index past the targets is dropped; in both cases
        // no share starts.
        if (choice < 0 || static_cast<size_t>(choice) >= shareTargets().size()) return;
        // Gives a strong reference, or null once the widget is gone; it is held across shareTo and
        // released afterwards.
        auto* anchorNow = static_cast<GtkWidget*>(g_weak_ref_get(anchorRef.get()));
        shareTo(shareTargets()[static_cast<size_t>(choice)], *build, anchorNow);
        if (anchorNow) g_object_unref(anchorNow);
    });
}

}  // namespace velmora
