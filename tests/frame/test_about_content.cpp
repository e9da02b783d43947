/*
 * These tests check how the About screen's content is derived from the configuration and from the
 * bundle's Info.json. aboutContent compares the configured rights text with the localized
 * "banquaninfo" text. The text is shown either way, and the two choose between a single "logo"
 * image and two app-icon images. BundleInfo::read fills the name and version only from string
 * fields of a readable Info.json object. appShortVersion and the About text fall back to
 * kBuildVersion when Info.json gives no version.
 */
#include "frame/about_view_controller.h"
#include "platform/bundle_info.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <map>

using namespace velmora;

namespace {

// Answers the three keys aboutContent looks up. Any other key comes back unchanged, so an
// unexpected lookup would show up as a raw key in the compared strings.
std::string localize(const std::string& key) {
    static const std::map<std::string, std::string> table = {
        {"about", "关于我们"}, {"banquaninfo", "Velmora提供技术支持"}, {"versioninfo", "版本"}};
    auto it = table.find(key);
    return it == table.end() ? key : it->second;
}

// Builds a configuration with only banquaninfo set. std::nullopt leaves it absent.
StringsXmlBase withRights(std::optional<std::string> rights) {
    StringsXmlBase configuration;
    configuration.set_banquaninfo(std::move(rights));
    return configuration;
}

}  // namespace

TEST(AboutContent, LogoBranchByTheConfiguredRightsText) {
    // appNameText joins the display name, a newline, the localized "versioninfo", a space and the
    // version. Here that gives "示例\n版本 2.0.1".
    const BundleInfo info{"示例", "2.0.1"};
    struct Case {
        std::optional<std::string> rights;
        bool common;
        std::string shown;
    } cases[] = {
        {"Velmora提供技术支持", true, "Velmora提供技术支持"},
        {"velmora提供技术支持", false, "velmora提供技术支持"},  // case differs
        {"Velmora提供技术支", false, "Velmora提供技术支"},      // one character short
        {"©2026示例公司", false, "©2026示例公司"},
        {std::nullopt, false, "Velmora提供技术支持"},  // absent: the localized text is shown
        {"", false, "Velmora提供技术支持"},
    };
    // The common flag is set only when the rights text matches exactly, so a case difference or
    // one missing character is enough to fail. An empty rights string, like an absent one, shows
    // the localized text without setting the flag.
    for (const auto& c : cases) {
        const AboutContent content = aboutContent(withRights(c.rights), info, localize);
        EXPECT_EQ(content.common, c.common) << c.rights.value_or("(absent)");
        const std::vector<std::string> logos =
            c.common ? std::vector<std::string>{"logo"} : std::vector<std::string>{"AppIcon-160x60", "AppIcon"};
        EXPECT_EQ(content.logoImages, logos);
        EXPECT_EQ(content.rightsText, c.shown);
        EXPECT_EQ(content.title, "关于我们");
        EXPECT_EQ(content.appNameText, "示例\n版本 2.0.1");
    }
}

TEST(BundleInformation, ReadFromTheBundle) {
    test::TempFolder folder;
    // A folder without Info.json gives empty fields instead of an error.
    EXPECT_EQ(BundleInfo::read(folder.path()).displayName, "");  // no file

    folder.write("Info.json", R"({"CFBundleDisplayName": "示例 App", "CFBundleShortVersionString": "3.1"})");
    BundleInfo info = BundleInfo::read(folder.path());
    EXPECT_EQ(info.displayName, "示例 App");
    EXPECT_EQ(info.shortVersion, "3.1");

    // A non-string display name is discarded, while the valid version beside it is still read.
    folder.write("Info.json", R"({"CFBundleDisplayName": 7, "CFBundleShortVersionString": "3.2"})");
    info = BundleInfo::read(folder.path());
    EXPECT_EQ(info.displayName, "");
    EXPECT_EQ(info.shortVersion, "3.2");

    // Text that is not a JSON object empties both fields.
    folder.write("Info.json", "[not an object");
    info = BundleInfo::read(folder.path());
    EXPECT_EQ(info.displayName, "");
    EXPECT_EQ(info.shortVersion, "");
}

TEST(BundleInformation, OneAppVersionTheBundlesWithTheBuildsAsFallback) {
    // AppSandbox redirects bundle file reads, so appShortVersion sees the Info.json written below.
    test::AppSandbox sandbox;
    EXPECT_EQ(appShortVersion(), kBuildVersion);  // no Info.json
    sandbox.writeBundleFile("Info.json", R"({"CFBundleDisplayName": "示例"})");
    EXPECT_EQ(appShortVersion(), kBuildVersion);  // none in it
    sandbox.writeBundleFile("Info.json", R"({"CFBundleDisplayName": "示例", "CFBundleShortVersionString": "4.2"})");
    EXPECT_EQ(appShortVersion(), "4.2");

    // The About screen names the same version.
    const AboutContent withVersion = aboutContent(withRights(std::nullopt), BundleInfo::current(), localize);
    EXPECT_EQ(withVersion.appNameText, "示例\n版本 4.2");
    // An empty short version in the BundleInfo passed in makes aboutContent use kBuildVersion, the
    // same fallback appShortVersion uses.
    const AboutContent fallback = aboutContent(withRights(std::nullopt), BundleInfo{"示例", ""}, localize);
    EXPECT_EQ(fallback.appNameText, std::string("示例\n版本 ") + kBuildVersion);
}
