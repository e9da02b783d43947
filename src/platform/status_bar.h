#pragma once
// The status bar's style. The desktop window has no status bar; the style is
// kept as state (and logged) so the pages' choice is not lost.
namespace velmora {

enum class StatusBarStyle {
    Default,       // dark content
    LightContent,  // light content
};

StatusBarStyle statusBarStyle();
void setStatusBarStyle(StatusBarStyle style);

}  // namespace velmora
