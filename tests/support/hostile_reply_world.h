#pragma once
// The page world of the reply tests: the hostile reply page as the root page,
// on the engine legacy() names, with its recorder.
#include "support/frame_page_world.h"
#include "support/hostile_reply_page.h"

#include <memory>

namespace velmora::test {

class HostileReplyWorld : public FramePageWorld {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual bool legacy() const = 0;

    std::shared_ptr<HwOnePageViewController> page;
    std::unique_ptr<HostileReplyPage> replies;
};

}  // namespace velmora::test
