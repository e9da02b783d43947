/*
 * Works out what the about screen shows and puts it on screen. aboutContent derives the title, the
 * common or enterprise branch, the logo candidates, the name and version line and the rights line
 * from the configuration, the bundle information and a localizer, with no widgets involved. The
 * controller builds its widgets in loadView; viewDidLoad then runs checkCommonOrEnterprise, which
 * computes the content, swaps in the spaced rights text and fills the widgets through common or
 * enterprise. fill does nothing before the view is loaded. Appearing and disappearing bracket an
 * analytics page view.
 */
#include "frame/about_view_controller.h"
#include "platform/widget_style.h"

#include "platform/localized_strings.h"
#include "platform/sdk/sdks.h"

namespace velmora {

std::vector<std::string> aboutLogoImages(bool common) {
    // The common branch has a single candidate; the enterprise one tries the sized icon, then the
    // plain one.
    if (common) return {kGenericLogoImage};
    return {kAppIconImage, kAppIconFallbackImage};
}

AboutContent aboutContent(const StringsXmlBase& configuration, const BundleInfo& info, const Localizer& localize) {
    AboutContent content;
    content.title = localize("about");
    const std::string genericRights = localize("banquaninfo");
    const auto& configured = configuration.banquaninfo();
    // Only an exact match with the localized generic text makes the branch common; an absent
    // `banquaninfo` gives the enterprise branch with the generic rights text shown.
    content.common = configured && *configured == genericRights;
    content.logoImages = aboutLogoImages(content.common);
    // The bundle's display name on the first line, then the localized word for version and the
    // version.
    content.appNameText = info.displayName + "\n" + localize("versioninfo") + " " + info.version();
    // An absent or empty configured text falls back to the localized generic one.
    content.rightsText = configured && !configured->empty() ? *configured : genericRights;
    return content;
}

GtkWidget* AboutViewController::loadView() {
    GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
    gtk_widget_set_name(root, "about-screen");
    gtk_widget_set_hexpand(root, TRUE);
    gtk_widget_set_vexpand(root, TRUE);
    // A white screen by design: its text has its own colour, not the theme's
    // (a dark theme's near-white would vanish on it).
    addWidgetCss(root, "#about-screen { background-color: #ffffff; }");
    // Added for the whole display, but the selector limits it to labels inside this screen.
    addDisplayCss("#about-screen label { color: #000000; }");

    iconImageView_ = gtk_image_new();
    gtk_widget_set_name(iconImageView_, "iconImageView");
    gtk_image_set_pixel_size(GTK_IMAGE(iconImageView_), 120);
    gtk_widget_set_halign(iconImageView_, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_top(iconImageView_, 60);
    gtk_box_append(GTK_BOX(root), iconImageView_);

    appNameLab_ = gtk_label_new("");
    gtk_widget_set_name(appNameLab_, "appNameLab");
    {
        PangoAttrList* nameAttrs = pango_attr_list_new();
        // 16 * PANGO_SCALE is an absolute size of 16 device units, independent of the theme's font
        // size.
        pango_attr_list_insert(nameAttrs, pango_attr_size_new_absolute(16 * PANGO_SCALE));
        gtk_label_set_attributes(GTK_LABEL(appNameLab_), nameAttrs);
        pango_attr_list_unref(nameAttrs);
    }
    gtk_label_set_justify(GTK_LABEL(appNameLab_), GTK_JUSTIFY_CENTER);
    gtk_label_set_wrap(GTK_LABEL(appNameLab_), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(appNameLab_), PANGO_WRAP_WORD_CHAR);
    gtk_box_append(GTK_BOX(root), appNameLab_);

    // The expanding spacer pushes the rights line to the bottom of the screen.
    GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_vexpand(spacer, TRUE);
    gtk_box_append(GTK_BOX(root), spacer);

    rightLab_ = gtk_label_new("");
    gtk_widget_set_name(rightLab_, "RightLab");
    gtk_label_set_justify(GTK_LABEL(rightLab_), GTK_JUSTIFY_CENTER);
    gtk_label_set_wrap(GTK_LABEL(rightLab_), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(rightLab_), PANGO_WRAP_WORD_CHAR);
    gtk_widget_set_margin_start(rightLab_, 16);
    gtk_widget_set_margin_end(rightLab_, 16);
    gtk_widget_set_margin_bottom(rightLab_, 24);
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_size_new_absolute(13 * PANGO_SCALE));
    // 0x8000 of 0xffff on each channel gives a mid grey.
    pango_attr_list_insert(attrs, pango_attr_foreground_new(0x8000, 0x8000, 0x8000));
    gtk_label_set_attributes(GTK_LABEL(rightLab_), attrs);
    pango_attr_list_unref(attrs);
    gtk_box_append(GTK_BOX(root), rightLab_);
    return root;
}

void AboutViewController::viewDidLoad() {
    SideSuperViewController::viewDidLoad();
    checkCommonOrEnterprise();
}

void AboutViewController::checkCommonOrEnterprise() {
    // Read afresh on each load, so a changed "strings.xml" shows the next time the screen is made.
    const StringsXmlBase configuration = StringsXML::getStringXmlBase();
    content_ = aboutContent(configuration, BundleInfo::current(),
                            [](const std::string& key) { return localizedString(key); });
    // The configured rights line is shown with its spaces ("© 2026 Velmora",
    // not "©2026Velmora"); the configuration compares it without them.
    if (const auto& configured = configuration.banquaninfo(); configured && content_.rightsText == *configured) {
        const StringsXML::Table spaced = StringsXML::spacedStringsTable();
        if (auto it = spaced.find("banquaninfo"); it != spaced.end()) {
            std::string squeezed = it->second;
            std::erase(squeezed, ' ');
            if (squeezed == *configured) content_.rightsText = it->second;
        }
    }
    navigationItem().setTitle(content_.title);
    // Both branches fill the same content; they differ only in the logo candidates.
    if (content_.common)
        common();
    else
        enterprise();
}

void AboutViewController::common() { fill(content_, aboutLogoImages(true)); }
void AboutViewController::enterprise() { fill(content_, aboutLogoImages(false)); }

void AboutViewController::fill(const AboutContent& content, const std::vector<std::string>& logoImages) {
    // Before the view exists there are no widgets to fill.
    if (!isViewLoaded()) return;
    shownLogo_.clear();
    GdkTexture* logo = nullptr;
    for (const auto& name : logoImages) {
        // Candidates are tried in order; the first texture the bundle yields is shown and its name
        // kept.
        if ((logo = loadBundleTexture(name))) {
            shownLogo_ = name;
            break;
        }
    }
    // When no candidate loads, the image is cleared and shownLogo_ stays empty.
    gtk_image_set_from_paintable(GTK_IMAGE(iconImageView_), logo ? GDK_PAINTABLE(logo) : nullptr);
    // The image holds its own reference to the paintable, so this one is released.
    if (logo) g_object_unref(logo);
    gtk_label_set_text(GTK_LABEL(appNameLab_), content.appNameText.c_str());
    gtk_label_set_text(GTK_LABEL(rightLab_), content.rightsText.c_str());
}

void AboutViewController::viewWillAppear(bool animated) {
    SideSuperViewController::viewWillAppear(animated);
    // Paired with endLogPageView in viewWillDisappear under the same page name.
    sdk::sdks().analytics->beginLogPageView("AboutPage");
}

void AboutViewController::viewWillDisappear(bool animated) {
    SideSuperViewController::viewWillDisappear(animated);
    sdk::sdks().analytics->endLogPageView("AboutPage");
}

}  // namespace velmora
