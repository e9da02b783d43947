#pragma once
// A bridge context for handler tests: records every script a handler would
// evaluate in the page. Made with std::make_shared, it can also be held
// weakly by answers that come later, like a page.
#include "bridge/bridge_commands.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

class RecordingContext : public BridgeContext, public std::enable_shared_from_this<RecordingContext> {
public:
    explicit RecordingContext(WebEngine engine = WebEngine::Modern) : engine_(engine) {}
    WebEngine engine() const override { return engine_; }
    void evaluateScript(std::string_view script) override { scripts.emplace_back(script); }
    std::weak_ptr<BridgeContext> weakContext() override { return weak_from_this(); }
    std::vector<std::string> scripts;

private:
    WebEngine engine_;
};

}  // namespace velmora::test
