#pragma once
// A bridge context for handler tests: records every script a handler would
// evaluate in the page.
#include "pages/bridge_commands.h"

#include <string>
#include <vector>

namespace velmora::test {

class RecordingContext : public BridgeContext {
public:
    explicit RecordingContext(WebEngine engine = WebEngine::Modern) : engine_(engine) {}
    WebEngine engine() const override { return engine_; }
    void evaluateScript(const std::string& script) override { scripts.push_back(script); }
    std::vector<std::string> scripts;

private:
    WebEngine engine_;
};

}  // namespace velmora::test
