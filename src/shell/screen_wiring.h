#pragma once
// Plugs the window's views and the page types into the lower layers that show
// or open them: the user notices over the application window, and the page
// controllers that the drawer menu's page rows and scanned addresses open.

namespace velmora {

// Links the drawer menu's page rows and scanned addresses to the page types.
void linkSideScreenPages();

// The window's notices (installWindowNotices) and the side screens' page
// links (linkSideScreenPages), as the app runs with them.
void installScreenWiring();

}  // namespace velmora
