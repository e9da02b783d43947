#pragma once
// The about screen: a logo, the app's name and version, and the rights line.
// Shown by the drawer menu in the drawer's centre, with the back button to
// the main frame.
#include "config/strings_xml.h"
#include "frame/side_super_view_controller.h"
#include "platform/bundle_info.h"

#include <functional>
#include <string>
#include <vector>

namespace velmora {

// What the about screen shows, worked out from the configuration, the
// bundle's information and the localized strings table.
struct AboutContent {
    std::string title;       // localized "about"
    bool common = false;     // the configured rights text is the generic one
    // Logo images to try, in order: the first the bundle has is shown.
    std::vector<std::string> logoImages;
    std::string appNameText;  // "<name>\n<localized versioninfo> <version>"
    std::string rightsText;   // the configured `banquaninfo`, else the localized one
};

using Localizer = std::function<std::string(const std::string& key)>;

// The generic logo (for the common branch) and the app icon (enterprise).
inline constexpr const char* kGenericLogoImage = "logo";
inline constexpr const char* kAppIconImage = "AppIcon-160x60";
inline constexpr const char* kAppIconFallbackImage = "AppIcon";

// The logo images of a branch, in the order they are tried: the generic logo
// for the common one; the app icon, else its plain variant, for the other.
std::vector<std::string> aboutLogoImages(bool common);

AboutContent aboutContent(const StringsXmlBase& configuration, const BundleInfo& info, const Localizer& localize);

class AboutViewController : public SideSuperViewController {
public:
    AboutViewController() = default;

    // Fills the screen: title, then `common` or `enterprise` by the
    // configured rights text.
    void checkCommonOrEnterprise();
    void common();
    void enterprise();

    GtkWidget* iconImageView() const { return iconImageView_; }
    GtkWidget* appNameLab() const { return appNameLab_; }
    GtkWidget* RightLab() const { return rightLab_; }
    // The logo image shown (empty when the bundle has none of the candidates).
    const std::string& shownLogo() const { return shownLogo_; }

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    GtkWidget* loadView() override;
    void viewDidLoad() override;

private:
    void fill(const AboutContent& content, const std::vector<std::string>& logoImages);

    AboutContent content_;
    GtkWidget* iconImageView_ = nullptr;
    GtkWidget* appNameLab_ = nullptr;
    GtkWidget* rightLab_ = nullptr;
    std::string shownLogo_;
};

}  // namespace velmora
