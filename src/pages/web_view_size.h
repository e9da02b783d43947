#pragma once
// The page's window size and scroll offset as the page's script sees them.
// The legacy engine asks the page ("window.innerWidth"/"innerHeight",
// "pageXOffset"/"pageYOffset"); the modern engine evaluates nothing and
// answers (0, 0). Answers come later, on the main loop; an answer that is not
// a number reads as 0.
#include "bridge/web_engine.h"

#include <webkit/webkit.h>

#include <functional>
#include <string_view>

namespace velmora {

using WebViewPairAnswer = std::function<void(int first, int second)>;

void windowSize(WebKitWebView* view, WebEngine engine, WebViewPairAnswer done);
void scrollOffset(WebKitWebView* view, WebEngine engine, WebViewPairAnswer done);

// The leading integer of a script answer ("980" → 980, "12.7" → 12); 0 for
// anything else.
int scriptAnswerInteger(std::string_view text);

}  // namespace velmora
