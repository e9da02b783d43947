#pragma once
// Plugs the window's views into the user notices (app/user_notices.h): the
// progress overlay's messages, the one-button alert and the window text
// overlay, all over the application window's overlay. Without a window
// overlay a notice is only logged.
namespace velmora {

void installWindowNotices();

}  // namespace velmora
