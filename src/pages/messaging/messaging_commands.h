#pragma once
// The bridge's messaging commands: sign-in (RongyunLogin), the chat and
// conversation-list screens pushed onto the page's navigation container
// (InitiateChat, SessionList, OpenDiscussGroup), known users
// (RefreshUserInfo, IntPortraitUri) and discussions (CreateDiscussGroup,
// AddDiscussGroup, RemoveDiscussGroup). Modern engine only.
#include "bridge/bridge_commands.h"

namespace velmora {

void registerMessagingCommands(BridgeCommandRegistry& registry);

}  // namespace velmora
