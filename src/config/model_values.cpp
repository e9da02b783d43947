/*
 * Lenient readers that let a model take a key the same way whether the file gave a string, a
 * number or a boolean. objectOrNil is the shared lookup, and every reader answers a null pointer
 * with an empty result: nullopt, 0, false or no entries.
 */
#include "config/model_values.h"

#include "platform/text_values.h"

namespace velmora::model {

const nlohmann::json* objectOrNil(const nlohmann::json& dictionary, const char* key) {
    if (!dictionary.is_object()) return nullptr;
    auto it = dictionary.find(key);
    // A JSON null counts as absent, so {"title": null} reads like a missing title.
    if (it == dictionary.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<std::string> textValue(const nlohmann::json* value) {
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    // A number becomes text through numberText, so 3 reads as that function's text for 3.0.
    if (value->is_number()) return numberText(value->get<double>());
    // A boolean becomes "1" or "0"; arrays and objects give nothing.
    if (value->is_boolean()) return std::string(value->get<bool>() ? "1" : "0");
    return std::nullopt;
}

double numberValue(const nlohmann::json* value) {
    if (!value) return 0;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) return textDoubleValue(std::string_view(value->get_ref<const std::string&>()));
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    return 0;
}

bool flagValue(const nlohmann::json* value) {
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    // Any nonzero number is true, so 0.5 counts as set.
    if (value->is_number()) return value->get<double>() != 0;
    if (value->is_string()) return textBoolValue(value->get_ref<const std::string&>());
    return false;
}

void putText(nlohmann::json& out, const char* key, const std::optional<std::string>& value) {
    if (value) out[key] = *value;
}

// Accepts a single object as a one-element list; non-object array elements are dropped.
std::vector<const nlohmann::json*> dictionaryList(const nlohmann::json& dictionary, const char* key) {
    std::vector<const nlohmann::json*> out;
    const nlohmann::json* value = objectOrNil(dictionary, key);
    if (!value) return out;
    if (value->is_array()) {
        for (const auto& element : *value) {
            if (element.is_object()) out.push_back(&element);
        }
    } else if (value->is_object()) {
        out.push_back(value);
    }
    return out;
}

}  // namespace velmora::model
