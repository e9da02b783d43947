#pragma once

namespace velmora {

// The engine a page runs on, fixed when its view loads: the modern one talks
// to the page through script-message handlers, the legacy one through
// "zqbridge:" navigations.
enum class WebEngine { Modern, Legacy };

}  // namespace velmora
