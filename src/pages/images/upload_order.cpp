#include "pages/images/upload_order.h"

#include "platform/text_values.h"

#include <cmath>

namespace velmora {

std::pair<std::string, std::string> splitExtraField(std::string_view field) {
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) return {std::string(field), std::string(field)};
    return {std::string(field.substr(0, colon)), std::string(field.substr(colon + 1))};
}

namespace {

// A size is read as every number of the system is: the number at the start of
// the text ("30px" is 30, "abc" is 0). An endless one is no size.
double sizeFromText(std::string_view text) {
    const double value = textDoubleValue(text);
    return std::isfinite(value) ? value : 0;
}

}  // namespace

std::optional<UploadOrder> readUploadOrder(const std::vector<std::string>& fields) {
    if (fields.size() < 7) return std::nullopt;
    UploadOrder order;
    order.address = fields[0];
    order.replyFunction = fields[1];
    for (size_t i : {2u, 3u}) {
        auto [key, value] = splitExtraField(fields[i]);
        order.extraFields[key] = std::move(value);
    }
    order.scaleToTarget = fields[4] == "1";
    order.targetWidth = sizeFromText(fields[5]);
    order.targetHeight = sizeFromText(fields[6]);
    const std::string choice = fields.size() == 8 ? fields[7] : "0";
    if (choice != "2") order.sourceButtons.emplace_back(kUploadCameraButton);
    if (choice != "1") order.sourceButtons.emplace_back(kUploadLibraryButton);
    return order;
}

}  // namespace velmora
