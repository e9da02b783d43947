/*
 * Keeps the status bar style in a function-local static, starting as LightContent. Setting it only
 * stores the new value and logs it at debug level.
 */
#include "platform/status_bar.h"

#include <glib.h>

namespace velmora {

namespace {
StatusBarStyle& current() {
    static StatusBarStyle style = StatusBarStyle::LightContent;
    return style;
}
}  // namespace

StatusBarStyle statusBarStyle() { return current(); }

void setStatusBarStyle(StatusBarStyle style) {
    current() = style;
    g_debug("status bar style: %s", style == StatusBarStyle::LightContent ? "light content" : "default");
}

}  // namespace velmora
