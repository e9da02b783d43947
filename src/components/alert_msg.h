#pragma once
// The one-button alert of the pages and services (`alert:msg:`): a title, a
// message and a single button that closes it. Shown over the window's overlay.
#include "components/choice_alert.h"

#include <memory>
#include <string>

namespace velmora {

// `alert:msg:` — the button reads "OK".
std::shared_ptr<ChoiceAlert> alertMsg(const std::string& title, const std::string& message);
// The same alert with another button text.
std::shared_ptr<ChoiceAlert> alertWithButton(const std::string& title, const std::string& message,
                                             const std::string& button);

}  // namespace velmora
