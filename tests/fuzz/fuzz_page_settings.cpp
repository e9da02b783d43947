// fuzz max_len: 65536
// The page-setting commands' texts: SetGlobal's fields (with its background
// colour), PopUp's tab badges, the address OpenWithSafari hands to the
// browser, the pages that hand their address to another application, and
// every colour text the configuration and the pages give.
#include "pages/settings/page_settings.h"
#include "platform/text_values.h"
#include "support/fuzz_input.h"

#include <glib.h>

using namespace velmora;

namespace {

// Any colour text gives an opaque colour of components 0…1, and its CSS form
// reads back as the same colour.
void checkColour(std::string_view text) {
    const Rgb colour = colourFromText(text);
    for (double c : {colour.red, colour.green, colour.blue}) {
        if (!(c >= 0 && c <= 1)) fuzz::finding("colour: a component %f", c);
    }
    if (colourFromText(std::string_view(cssColour(colour))) != colour) fuzz::finding("colour: the CSS form reads differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string current(input.text());
    std::vector<std::string> fields;
    const size_t count = input.byte() % 10;
    for (size_t i = 0; i < count; ++i) fields.emplace_back(input.text(","));
    const std::string address(input.remaining());

    if (const auto plan = setGlobalPlan(fields, current)) {
        for (const std::string* word : {&plan->isShowNav, &plan->isEnableDragRefresh, &plan->isEnableClose}) {
            if (*word != "YES" && *word != "NO") fuzz::finding("SetGlobal: the stored word \"%s\"", word->c_str());
        }
        if (plan->backgroundColor) {
            checkColour(*plan->backgroundColor);
        }
    } else if (fields.size() >= 5) {
        fuzz::finding("SetGlobal: five fields gave no plan");
    }
    for (const BadgeSetting& badge : popUpBadges(fields)) {
        if (badge.index < 0) fuzz::finding("PopUp: a badge for tab %d", badge.index);
    }

    checkColour(current);

    // The browser only ever gets an escaped http(s) address.
    const std::string escaped = percentEscapeAddress(address);
    for (char c : escaped) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            fuzz::finding("OpenWithSafari: an unescaped byte in the address");
        }
    }
    if (percentEscapeAddress(escaped) != escaped) fuzz::finding("OpenWithSafari: escaping twice changes the address");
    if (const auto browser = systemBrowserAddress(address)) {
        if (g_ascii_strncasecmp(browser->c_str(), "http://", 7) != 0 &&
            g_ascii_strncasecmp(browser->c_str(), "https://", 8) != 0) {
            fuzz::finding("OpenWithSafari: hands over %s", browser->c_str());
        }
    }
    (void)secondaryPageHandsOff(address);
    (void)popupPageHandsOff(address);
    return 0;
}
