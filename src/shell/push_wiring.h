#pragma once
// Plugs the push services into the application: the system callbacks' hooks
// and the window's alerts for the push services.

namespace velmora {

// The push services' alerts appear over the application window (the
// delegate's window overlay at the moment each alert is shown).
void installWindowPushAlerts();

}  // namespace velmora
