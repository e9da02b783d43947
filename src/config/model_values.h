#pragma once
// Readings shared by every configuration and reply model: a value under a key
// of a parsed dictionary (JSON object), with null and missing both absent, and
// the text, number and flag readings of such a value.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace velmora::model {

// The value under `key`, or nothing for a missing key, a null value, or a
// dictionary that is not an object.
const nlohmann::json* objectOrNil(const nlohmann::json& dictionary, const char* key);

// Text reading: a text as it is; a number as its decimal text; a boolean as
// "1"/"0"; anything else (lists, objects) absent.
std::optional<std::string> textValue(const nlohmann::json* value);
// Number reading: a number as it is, a text by the leading-number rule, a
// boolean 1/0, anything else 0.
double numberValue(const nlohmann::json* value);
// Flag reading: a number non-zero, a boolean as it is, a text by the boolean
// text rule, anything else off.
bool flagValue(const nlohmann::json* value);

// A list key of a dictionary: a list keeps its dictionaries in order (other
// elements are skipped), a single dictionary is a one-element list, and
// anything else (missing, null, texts, numbers) an empty list.
std::vector<const nlohmann::json*> dictionaryList(const nlohmann::json& dictionary, const char* key);

// Writes a present text under `key` of `out` (absent texts are left out).
void putText(nlohmann::json& out, const char* key, const std::optional<std::string>& value);

}  // namespace velmora::model
