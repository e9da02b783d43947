#pragma once
// The bridge commands served by the device feature services: GetBaseInfo
// (device information), GpsState (location permission), NavigatorInfo and
// the six Navigator hand-offs (map apps). GetBaseInfo and GpsState wait on
// D-Bus readings, so their answers come on a later loop turn, and only while
// the page that asked still exists. Also the page side of the
// services' callback properties: the callback a command sets so that an
// answer coming later becomes a reply in the page that asked.
#include "bridge/bridge_commands.h"
#include "plugin/service_callback.h"

#include <optional>
#include <string>

namespace velmora {

void registerFeatureServiceCommands(BridgeCommandRegistry& registry);

// "(a, b, c)": a call's fields for the log.
std::string fieldsText(const BridgeArguments& args);

// Sets `holder` to answer `replyFunction` in the page of `context` with the
// answer text made ready as `preparation` says ("%@('%@')"; an absent text is
// written (null)). The page is held weakly.
void setTextAnswerCallback(ServiceCallback<std::optional<std::string>>& holder, BridgeContext& context,
                           std::string replyFunction, AnswerPreparation preparation);
// The same for a number answer ("%@('%d')").
void setIntegerAnswerCallback(ServiceCallback<int>& holder, BridgeContext& context, std::string replyFunction);

}  // namespace velmora
