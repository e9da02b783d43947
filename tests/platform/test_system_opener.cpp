// Handing addresses to the desktop: local files are never handed over,
// whatever opener is installed, and the desktop opener opens nothing for a
// scheme that no application handles.
#include "platform/system_opener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora;

TEST(SystemOpener, LocalFilesAreNeverHandedOver) {
    std::vector<std::string> opened;
    systemOpener() = [&](const std::string& address) {
        opened.push_back(address);
        return true;
    };
    EXPECT_FALSE(openWithSystem("file:///etc/passwd"));
    EXPECT_FALSE(openWithSystem("FILE:///home"));
    EXPECT_TRUE(openWithSystem("mailto:someone@mail.example"));
    EXPECT_TRUE(openWithSystem("sms:10086"));
    EXPECT_EQ(opened, (std::vector<std::string>{"mailto:someone@mail.example", "sms:10086"}));
    resetSystemOpener();
}

TEST(SystemOpener, TheDesktopOpenerOpensNothingWithoutAHandler) {
    resetSystemOpener();
    EXPECT_FALSE(openWithSystem("velmora-no-such-scheme:anything"));
    EXPECT_FALSE(openWithSystem("no scheme at all"));
}
