// The page's web view: its creation and signal wiring, the loads the app
// starts, the load cycle (started, committed, finished, failed, the web
// process gone), progress and title, and script evaluation. What a
// navigation may do is in page_navigation.cpp, the bridge's entry in
// page_bridge.cpp, the script alert/confirm panels in page_script_panels.cpp.
#include "pages/hw_one_page_view_controller.h"

#include "app/app_delegate.h"
#include "pages/hand_off.h"
#include "pages/page_web_view.h"
#include "platform/localized_strings.h"
#include "platform/log_excerpt.h"
#include "platform/text_values.h"
#include "platform/user_defaults.h"
#include "platform/velmora_hosts.h"

#include <algorithm>

namespace velmora {

namespace {

// The host part of a base such as "http://host:port".
std::string hostOfBase(const std::string& base) {
    std::string_view b = base;
    if (auto p = b.find("://"); p != std::string_view::npos) b.remove_prefix(p + 3);
    if (auto p = b.find('/'); p != std::string_view::npos) b = b.substr(0, p);
    return std::string(b);
}

}  // namespace

// ---- Web view --------------------------------------------------------------

void HwOnePageViewController::createWebView() {
    // The web view is made for this page's engine in the app's shared pool; g_object_ref_sink
    // turns its floating reference into one the controller owns, so the view outlives its removal
    // from any widget tree until the controller lets it go.
    webViewWidget_ = makePageWebView(engine_, AppDelegate::shared().wkPool());
    g_object_ref_sink(webViewWidget_);
}

// Static trampolines for the web view's signals. Each connection gets its own heap weak handle as
// user data, and each callback locks it first, so a signal that arrives after the controller is
// gone does nothing and returns the default.
struct PageSignals {
    using Weak = std::weak_ptr<HwOnePageViewController>;

    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
        // With the page gone, FALSE leaves the decision to WebKit's default policy handling.
        if (auto page = static_cast<Weak*>(data)->lock()) return page->decidePolicy(decision, type);
        return FALSE;
    }
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (auto page = static_cast<Weak*>(data)->lock()) page->onLoadChanged(event);
    }
    // TRUE is returned even when the page is gone, so WebKit never shows its own error page.
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
        if (auto page = static_cast<Weak*>(data)->lock()) page->onLoadFailed(uri, error);
        // Our own cover shows the failure; no WebKit error page.
        return TRUE;
    }
    static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        if (auto page = static_cast<Weak*>(data)->lock()) page->onWebProcessTerminated(reason);
    }
    static void progress(GObject*, GParamSpec*, gpointer data) {
        if (auto page = static_cast<Weak*>(data)->lock()) page->onProgress();
    }
    static void title(GObject*, GParamSpec*, gpointer data) {
        if (auto page = static_cast<Weak*>(data)->lock()) page->onTitleChanged();
    }
    static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
        if (auto page = static_cast<Weak*>(data)->lock()) return page->onScriptDialog(dialog);
        return FALSE;
    }
    // Returning nullptr tells WebKit no new web view was made; the empty completion ignores the
    // outcome of the navigation decision.
    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        // A page script's window.open() arrives only here. It meets the same
        // rules as a link that asks for a new window, which open it as a page
        // of our own or load it in this one: never a web view of WebKit's.
        if (auto page = static_cast<Weak*>(data)->lock()) page->handleNavigationAction(action, true, [](bool) {});
        return nullptr;
    }
    // The shown address is confirmed first, then the effects that were waiting on the main frame
    // run.
    static void uriChanged(GObject*, GParamSpec*, gpointer data) {
        if (auto page = static_cast<Weak*>(data)->lock()) {
            page->confirmShownAddress();
            page->runEffectsAwaitingMainFrame();
        }
    }
    // No weak handle is locked here. FALSE lets the page's own enter-fullscreen handler
    // (connectFullScreenSignals, which hides the bars) and the engine's default full-screen
    // handling run as well.
    static gboolean enterFullscreen(WebKitWebView*, gpointer) {
        // A page video going full screen may rotate.
        AppDelegate::shared().isFull = true;
        return FALSE;
    }
    static gboolean extensionMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
        if (auto page = static_cast<Weak*>(data)->lock()) return page->onExtensionMessage(message);
        return FALSE;
    }
    // The GClosureNotify of every connection here: it frees that connection's weak handle when the
    // handler is disconnected or the instance is finalised.
    static void freeWeak(gpointer data, GClosure*) { delete static_cast<Weak*>(data); }
};

// Handler ids on the web view go into webViewHandlers_, those on its content manager into
// contentHandlers_, so disconnectWebViewSignals can remove each from the instance it was connected
// on.
void HwOnePageViewController::connectWebViewSignals() {
    auto connect = [this](gpointer instance, const char* signal, GCallback callback) {
        // A new weak handle per connection, because each notify frees only its own.
        return g_signal_connect_data(instance, signal, callback, new PageSignals::Weak(weak_from_this()),
                                     PageSignals::freeWeak, GConnectFlags(0));
    };
    webViewHandlers_.push_back(connect(webViewWidget_, "decide-policy", G_CALLBACK(PageSignals::decidePolicy)));
    webViewHandlers_.push_back(connect(webViewWidget_, "load-changed", G_CALLBACK(PageSignals::loadChanged)));
    webViewHandlers_.push_back(connect(webViewWidget_, "load-failed", G_CALLBACK(PageSignals::loadFailed)));
    webViewHandlers_.push_back(
        connect(webViewWidget_, "web-process-terminated", G_CALLBACK(PageSignals::webProcessTerminated)));
    webViewHandlers_.push_back(
        connect(webViewWidget_, "notify::estimated-load-progress", G_CALLBACK(PageSignals::progress)));
    webViewHandlers_.push_back(connect(webViewWidget_, "notify::title", G_CALLBACK(PageSignals::title)));
    webViewHandlers_.push_back(connect(webViewWidget_, "notify::uri", G_CALLBACK(PageSignals::uriChanged)));
    webViewHandlers_.push_back(connect(webViewWidget_, "script-dialog", G_CALLBACK(PageSignals::scriptDialog)));
    webViewHandlers_.push_back(connect(webViewWidget_, "create", G_CALLBACK(PageSignals::create)));
    webViewHandlers_.push_back(connect(webViewWidget_, "enter-fullscreen", G_CALLBACK(PageSignals::enterFullscreen)));

    // The scroll handler lives on the user content manager, not the view, hence its own id list.
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webViewWidget_);
    contentHandlers_.push_back(g_signal_connect_data(
        content, "script-message-received::" VELMORA_SCROLL_HANDLER,
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
            // The message is expected as an array [x, y, windowScrolled]; anything else is
            // ignored. A missing or non-number element reads as 0: [120, 30, true] reports (120,
            // 30, true), ["a"] reports (0, 0, false).
            if (!jsc_value_is_array(value)) return;
            auto number = [value](unsigned index) {
                JSCValue* item = jsc_value_object_get_property_at_index(value, index);
                const double n = item && jsc_value_is_number(item) ? jsc_value_to_double(item) : 0;
                if (item) g_object_unref(item);
                return n;
            };
            // jsc_value_to_boolean uses script truthiness, so 1 or a non-empty text also count as
            // window scrolled. Each element fetched is unreffed after use.
            JSCValue* flag = jsc_value_object_get_property_at_index(value, 2);
            const bool windowScrolled = flag && jsc_value_to_boolean(flag);
            if (flag) g_object_unref(flag);
            // The message is parsed before the page is locked; a report for a page that is gone is
            // dropped.
            if (auto page = static_cast<PageSignals::Weak*>(data)->lock()) {
                page->scrollReported(number(0), number(1), windowScrolled);
            }
        }),
        new PageSignals::Weak(weak_from_this()), PageSignals::freeWeak, GConnectFlags(0)));
    // User input that reaches the page: a page opens at most one new page
    // per user action.
    if (!g_object_get_data(G_OBJECT(webViewWidget_), "velmora-user-actions")) {
        // The input counter is added once per widget, marked by the object data below, so
        // connecting again after a disconnect does not count each action twice. Its handler id is
        // not kept, so disconnectWebViewSignals leaves it in place; it goes with the widget, which
        // owns the controller.
        GtkEventController* input = gtk_event_controller_legacy_new();
        // The capture phase sees the event before the web view handles it.
        gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
        g_signal_connect_data(input, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer data) -> gboolean {
                                  const GdkEventType type = gdk_event_get_event_type(event);
                                  // Only presses count (button, touch begin, key): releases and
                                  // motion do not add to userActions_.
                                  if (type == GDK_BUTTON_PRESS || type == GDK_TOUCH_BEGIN || type == GDK_KEY_PRESS) {
                                      if (auto page = static_cast<PageSignals::Weak*>(data)->lock()) ++page->userActions_;
                                  }
                                  // FALSE lets the event go on to the page.
                                  return FALSE;
                              }),
                              new PageSignals::Weak(weak_from_this()), PageSignals::freeWeak, GConnectFlags(0));
        gtk_widget_add_controller(GTK_WIDGET(webViewWidget_), input);
        // The pointer is stored only as a marker; no destroy notify is set for it.
        g_object_set_data(G_OBJECT(webViewWidget_), "velmora-user-actions", input);
    }
    // Bridge calls (stamped with their frame) and reports on the page's
    // frames come from the web-process extension.
    webViewHandlers_.push_back(
        connect(webViewWidget_, "user-message-received", G_CALLBACK(PageSignals::extensionMessage)));
}

// Both lists are cleared even when the content manager is missing, so a later connect starts from
// empty lists.
void HwOnePageViewController::disconnectWebViewSignals() {
    if (!webViewWidget_) return;
    for (gulong id : webViewHandlers_) g_signal_handler_disconnect(webViewWidget_, id);
    webViewHandlers_.clear();
    if (WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webViewWidget_)) {
        for (gulong id : contentHandlers_) g_signal_handler_disconnect(content, id);
    }
    contentHandlers_.clear();
}

void HwOnePageViewController::loadAddress(const std::string& address) {
    // Without a web view or with an empty address nothing is loaded or recorded.
    if (!webViewWidget_ || address.empty()) return;
    // A load of ours is not checked by WebKit against the page's origin: a
    // page never gets local files, data or script addresses through it.
    // Other applications' links go on to the policy and its hand-off rule.
    if (isNeverLoadedForPage(address)) {
        g_message("page: \"%s\" is not loaded for a page (web addresses only)", logExcerpt(address).c_str());
        return;
    }
    // appLoads_ holds the last 8 addresses the app itself loaded, oldest first: the ninth load
    // drops the first.
    if (appLoads_.size() == 8) appLoads_.erase(appLoads_.begin());
    appLoads_.push_back(address);
    webkit_web_view_load_uri(webViewWidget_, address.c_str());
}

// ---- Load cycle ------------------------------------------------------------

LoadConfig HwOnePageViewController::loadConfig(const StringsXmlBase& fresh) const {
    // The remind state comes from the controller's own configuration copy; the other three values
    // come from the fresh copy passed in.
    return LoadConfig{ssBase_.RemindState(), fresh.isUnicom(), fresh.IsCopy(), fresh.WeChatJsPath()};
}

void HwOnePageViewController::onLoadChanged(WebKitLoadEvent event) {
    // A load the app started shows its address before the policy names it.
    confirmShownAddress();
    switch (event) {
    case WEBKIT_LOAD_STARTED: {
        // A new load starts with no awaited refusals left from an earlier one.
        dropAwaitedRefusals();
        mainLoad_.started();
        // The main frame's load starts from the navigation last decided.
        mainLoadBySite_ = lastNavigationBySite_;
        loadFilter_.started();
        if (engine_ == WebEngine::Legacy && indicator_) indicator_->legacyLoadStarted();
        // The configuration is read afresh for each start, so the steps see its current values.
        StringsXmlBase fresh = StringsXML::getStringXmlBase();
        runLoadSteps(loadStartSteps(engine_, loadConfig(fresh)), fresh);
        break;
    }
    case WEBKIT_LOAD_REDIRECTED: {
        // After a server redirect the main frame's origin is that of the view's new address; a
        // null address gives the origin of "".
        const char* redirected = webViewWidget_ ? webkit_web_view_get_uri(webViewWidget_) : nullptr;
        frameTrust_.mainFrameLoads(addressOrigin(redirected ? redirected : ""));
        break;
    }
    case WEBKIT_LOAD_COMMITTED: {
        // The old document and its frames are gone; the site is read again
        // for the new one.
        const char* committed = webViewWidget_ ? webkit_web_view_get_uri(webViewWidget_) : nullptr;
        // committed() comes first: the next line reads committedAddress() from it.
        mainLoad_.committed(committed ? committed : "");
        frameTrust_.mainFrameLoads(addressOrigin(mainLoad_.committedAddress()));
        // Awaited refusals and foreign loads without a user action belonged to the old document
        // and are dropped.
        awaitingRefusal_.clear();
        ungesturedForeignLoads_.clear();
        frameTrust_.frameLoadsSettled();
        siteOrigins_.reset();
        loadFilter_.committed();
        // A new document starts at its top until it reports otherwise.
        if (refreshContainer_) refreshContainer_->setPageAtTop(true);
        break;
    }
    // The per-load state is cleared even when the filter says this finish is not to be reported;
    // only the indicator and the finish steps wait on it.
    case WEBKIT_LOAD_FINISHED:
        // What still waits was a frame's, or a navigation given up; every
        // frame of the page has loaded or failed.
        mainLoad_.ended();
        awaitingMainFrame_.clear();
        dropAwaitedRefusals();
        frameTrust_.frameLoadsSettled();
        if (!loadFilter_.finished()) break;
        if (indicator_) indicator_->loadFinished();
        webViewDidFinishLoad();
        break;
    default:
        break;
    }
}

void HwOnePageViewController::webViewDidFinishLoad() {
    StringsXmlBase fresh = StringsXML::getStringXmlBase();
    runLoadSteps(loadFinishSteps(engine_, loadConfig(fresh)), fresh);
}

// Only while the main load is under way, and only for a redirect whose address equals the failed
// one exactly.
void HwOnePageViewController::onLoadFailed(const char* uri, GError* error) {
    // The main frame's load stopped at a redirect the page refused: that
    // redirect was its own, and its effects run now.
    if (mainLoad_.underWay() && uri) {
        auto refused = std::find_if(awaitingRefusal_.begin(), awaitingRefusal_.end(),
                                    [uri](const AwaitedRefusal& awaited) { return awaited.address == uri; });
        if (refused != awaitingRefusal_.end()) {
            // The effect is moved out and erased, and the remaining refusals dropped, before it
            // runs, so whatever it does to awaitingRefusal_ cannot touch an iterator still in use
            // here.
            std::function<void()> run = std::move(refused->run);
            awaitingRefusal_.erase(refused);
            dropAwaitedRefusals();
            run();
        }
    }
    mainLoad_.ended();
    // The filter tells whether the failure came before the commit (Provisional) or after it; the
    // log names the stage.
    LoadFailureStage stage = loadFilter_.failed();
    g_message("%s. Error %s", stage == LoadFailureStage::Provisional ? "didFailProvisionalNavigation" : "didFailNavigation",
              error ? logExcerpt(error->message).c_str() : "unknown");
    // A failure with no error is treated as LoadErrorKind::Other.
    LoadErrorKind kind = error ? loadErrorKind(g_quark_to_string(error->domain), error->code) : LoadErrorKind::Other;
    bool unsupported = kind == LoadErrorKind::UnsupportedScheme;
    // The Legacy engine always shows the failure on the indicator; the Modern one skips it for an
    // unsupported scheme or a failure after commit, so a provisional network failure still shows
    // it.
    if (indicator_ && !(engine_ == WebEngine::Modern && (unsupported || stage == LoadFailureStage::AfterCommit))) {
        indicator_->loadFailed();
    }
    runLoadSteps(loadFailureSteps(engine_, stage, kind), StringsXML::getStringXmlBase());
}

// A reason other than a crash or the memory limit is logged as "it was ended".
void HwOnePageViewController::onWebProcessTerminated(WebKitWebProcessTerminationReason reason) {
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                  ? "it crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                                                                            : "it was ended";
    const char* uri = webViewWidget_ ? webkit_web_view_get_uri(webViewWidget_) : nullptr;
    // With no address on the view, the log names currentUrlStr instead.
    g_message("page: the web process of %s is gone (%s): showing the reload cover",
              logExcerpt(uri && *uri ? std::string(uri) : currentUrlStr).c_str(), why);
    // The page shows nothing any more, and whatever was loading has stopped:
    // as after a load that failed before showing anything. A tap on the cover
    // reloads the page's address in a new web process.
    loadFilter_ = LoadSignalFilter{};
    if (indicator_) indicator_->loadFailed();
    runLoadSteps(loadFailureSteps(engine_, LoadFailureStage::Provisional, LoadErrorKind::Other),
                 StringsXML::getStringXmlBase());
}

// Steps run in the order given; each is a small enum value, copied.
void HwOnePageViewController::runLoadSteps(const std::vector<LoadStep>& steps, const StringsXmlBase& fresh) {
    for (LoadStep step : steps) {
        switch (step) {
        case LoadStep::SetShowBackMenu: isShowBackMenu = true; break;
        case LoadStep::UpdateLoadingStatus: updateLoadingStatus(); break;
        case LoadStep::HideReloadCover: setReloadCoverShown(false); break;
        case LoadStep::ShowReloadCover: setReloadCoverShown(true); break;
        case LoadStep::StopTimeOutTimer: if (indicator_) indicator_->stopReminder(); break;
        case LoadStep::StartReminderTimer: if (indicator_) indicator_->startReminder(); break;
        case LoadStep::HideClock: hideVqkClock(); break;
        case LoadStep::ReloadPreviousPage:
        case LoadStep::ReloadNextPage: {
            // The key picks the stored instruction; the engine decides how it is read.
            std::string_view key = step == LoadStep::ReloadPreviousPage ? kIsReloadPreviousPageKey : kIsReloadNextPageKey;
            UserDefaults& defaults = UserDefaults::standard();
            ReloadInstruction instruction =
                reloadInstructionFor(key, defaults.stringForKey(std::string(key)), engine_);
            // RemoveNow drops the key before acting. RemoveIfScriptSucceeds keeps it until the
            // script answers without error, then confirmReloadScript gets a copy of the
            // instruction.
            if (instruction.removal == ReloadKeyRemoval::RemoveNow) defaults.removeObject(instruction.key);
            if (instruction.action == ReloadInstructionAction::Reload) {
                reloadOrStop();
            } else if (instruction.action == ReloadInstructionAction::RunScript) {
                if (instruction.removal == ReloadKeyRemoval::RemoveIfScriptSucceeds) {
                    evaluateScriptThen(instruction.script, [instruction](HwOnePageViewController&, bool ok, const std::string&) {
                        if (ok) confirmReloadScript(UserDefaults::standard(), instruction);
                    });
                } else {
                    evaluateScript(instruction.script);
                }
            }
            break;
        }
        case LoadStep::RemoveUnicomWo:
            // Only when isUnicom is exactly "1".
            if (textIs(fresh.isUnicom(), "1")) evaluateScript(std::string(kRemoveCarrierToolbarScript));
            break;
        case LoadStep::UpdateShareModel:
            // Modern takes the share model from the view's current address; Legacy asks the page
            // for its title, reading a failed script as an empty title.
            if (engine_ == WebEngine::Modern) {
                const char* uri = webViewWidget_ ? webkit_web_view_get_uri(webViewWidget_) : nullptr;
                updateShareModel(shareAfterModernFinish(uri ? uri : ""));
            } else {
                // The share address is copied when the step runs, not when the script answers.
                std::string share = shareUrlStr;
                evaluateScriptThen(std::string(kDocumentTitleScript), [share](HwOnePageViewController& page, bool ok, const std::string& title) {
                    page.updateShareModel(shareAfterLegacyFinish(ok ? title : "", localizedString("shareEnterContent"), share));
                });
            }
            break;
        case LoadStep::InjectPageScripts:
            for (const std::string& script :
                 pageScriptInjections(hostOfBase(hosts::scriptBase()), pageRandom32(), fresh.WeChatJsPath())) {
                evaluateScript(script);
            }
            break;
        case LoadStep::RerunWxConfig:
            // The page's markup is read first; if the script fails, no wx config script runs.
            evaluateScriptThen(std::string(kDocumentMarkupScript), [](HwOnePageViewController& page, bool ok, const std::string& markup) {
                if (!ok) return;
                for (const std::string& script : wxConfigInjections(markup)) page.evaluateScript(script);
            });
            break;
        case LoadStep::CopyProtection:
            // Copy protection applies only when IsCopy is exactly "0".
            if (textIs(fresh.IsCopy(), "0")) {
                for (std::string_view script : kCopyProtectionScripts) evaluateScript(std::string(script));
            }
            break;
        case LoadStep::SetFailLoadFlag: policyState.isWkWebViewFailLoad = true; break;
        }
    }
}

// Only the fields the patch sets change; the others keep their earlier values in the shared model.
void HwOnePageViewController::updateShareModel(const SharePatch& patch) {
    ShareModel& model = AppDelegate::shared().sModel;
    if (patch.sTitle) model.sTitle = *patch.sTitle;
    if (patch.sContent) model.sContent = *patch.sContent;
    if (patch.sUrl) model.sUrl = *patch.sUrl;
}

void HwOnePageViewController::onProgress() {
    if (!webViewWidget_) return;
    double progress = webkit_web_view_get_estimated_load_progress(webViewWidget_);
    if (indicator_) {
        // Modern progress also passes the back-forward and failed-load flags; Legacy gets the
        // fraction alone as a float.
        if (engine_ == WebEngine::Modern) {
            indicator_->modernProgress(progress, policyState.isWkWebViewBackForward, policyState.isWkWebViewFailLoad);
        } else {
            indicator_->legacyProgress(static_cast<float>(progress));
        }
    }
    // At full progress the Modern engine also refreshes the loading status and the share model
    // from the title.
    if (engine_ == WebEngine::Modern && progress >= 1.0) {
        updateLoadingStatus();
        const char* title = webkit_web_view_get_title(webViewWidget_);
        updateShareModel(shareAfterTitleChange(title ? title : "", shareUrlStr));
    }
}

void HwOnePageViewController::onTitleChanged() {
    // Only the Modern engine's title changes are used; a null title is stored as "".
    if (!webViewWidget_ || engine_ != WebEngine::Modern) return;
    const char* title = webkit_web_view_get_title(webViewWidget_);
    jsCustomTitleStr = title ? title : "";
    updateShareModel(shareAfterTitleChange(jsCustomTitleStr, shareUrlStr));
    g_debug("-----%s", logExcerpt(AppDelegate::shared().sModel.sTitle).c_str());
}

void HwOnePageViewController::reloadOrStop() {
    if (!webViewWidget_) return;
    const char* uri = webkit_web_view_get_uri(webViewWidget_);
    // reloadOrStopAction chooses from the view's address, whether it is loading, and
    // currentUrlStr; LoadCurrentUrl goes through loadAddress and its checks.
    switch (reloadOrStopAction(uri ? uri : "", webkit_web_view_is_loading(webViewWidget_), currentUrlStr)) {
    case ReloadOrStopAction::Nothing: break;
    case ReloadOrStopAction::Reload: webkit_web_view_reload(webViewWidget_); break;
    case ReloadOrStopAction::LoadCurrentUrl: loadAddress(currentUrlStr); break;
    }
}

void HwOnePageViewController::stopLoading() {
    if (webViewWidget_) webkit_web_view_stop_loading(webViewWidget_);
}

void HwOnePageViewController::reloadPage() {
    if (!webViewWidget_) return;
    const char* uri = webkit_web_view_get_uri(webViewWidget_);
    // A view that has shown nothing yet (no or an empty address) cannot reload, so currentUrlStr
    // is loaded through loadAddress instead.
    if (uri && *uri) webkit_web_view_reload(webViewWidget_);
    else loadAddress(currentUrlStr);
}

void HwOnePageViewController::showVqkClock() {
    if (indicator_) indicator_->showVqkClock();
}

void HwOnePageViewController::hideVqkClock() {
    if (indicator_) indicator_->hideVqkClock();
}

void HwOnePageViewController::setReloadCoverShown(bool shown) {
    // Without the cover widget nothing is shown, and reloadCoverShown reports false.
    if (reloadControl_) gtk_widget_set_visible(reloadControl_, shown);
}

bool HwOnePageViewController::reloadCoverShown() const {
    return reloadControl_ && gtk_widget_get_visible(reloadControl_);
}

// ---- Scripts ----------------------------------------------------------------

void HwOnePageViewController::evaluateScript(std::string_view script) {
    // No callback: the result and any error are not looked at.
    evaluateScriptText(webViewWidget_, script, nullptr, nullptr);
}

void HwOnePageViewController::evaluateScriptThen(
    std::string_view script, std::function<void(HwOnePageViewController&, bool ok, const std::string& value)> done) {
    // The weak handle keeps the answer from reaching a page that is gone; an empty done is never
    // called.
    std::weak_ptr<HwOnePageViewController> weak = weak_from_this();
    evaluateScriptText(webViewWidget_, script, nullptr, [weak, done = std::move(done)](bool ok, const std::string& text) {
        if (!done) return;
        if (auto page = weak.lock()) done(*page, ok, text);
    });
}

}  // namespace velmora
