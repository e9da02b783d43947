#pragma once
// What both push services share: the alerts they show (through a presenter
// that the start-up plugs in, so the services need no widgets of their own)
// and the one gate every payload address passes before it is opened or
// posted as a page.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct PushAlert {
    std::string title;
    std::string message;
    std::string cancelButton;
    std::vector<std::string> otherButtons;
};

// The chosen button: kPushAlertCancelled, or an index of otherButtons.
inline constexpr int kPushAlertCancelled = -1;
using PushAlertCallback = std::function<void(int choice)>;
using PushAlertPresenter = std::function<void(const PushAlert& alert, PushAlertCallback callback)>;

// The process's presenter. By default it only logs that the alert cannot be
// shown; the start-up puts the window's alerts here.
PushAlertPresenter& pushAlertPresenter();
void showPushAlert(const PushAlert& alert, PushAlertCallback callback);

// Push payloads come from outside the app: only "http://" and "https://"
// addresses with a host are opened or posted; the desktop is never handed
// `file:` or any other scheme from a payload.
bool isOpenablePushAddress(std::string_view address);

// Posts "tuisongWebUrl" with {"url": address} when the address may be
// opened; otherwise logs "<source>: dropped ..." and posts nothing. Whether
// it was posted.
bool postPushPage(const std::string& address, const char* source);

}  // namespace velmora
