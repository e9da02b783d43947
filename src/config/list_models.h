#pragma once
// Item models built from the attribute sets of the list files.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace velmora {

// One navigation item of "myxml.xml".
class MyXmlBase {
public:
    static MyXmlBase modelObjectWithDictionary(const nlohmann::json& dictionary);
    void initWithDictionary(const nlohmann::json& dictionary);
    nlohmann::json dictionaryRepresentation() const;
    std::string description() const { return dictionaryRepresentation().dump(); }

    std::optional<std::string> weburl, version, imgurl, title, pptid, type, bid, name;
    bool operator==(const MyXmlBase&) const = default;
};

// One drawer menu row of "topmenu.xml".
class TopMenuXmlBase {
public:
    static TopMenuXmlBase modelObjectWithDictionary(const nlohmann::json& dictionary);
    void initWithDictionary(const nlohmann::json& dictionary);
    nlohmann::json dictionaryRepresentation() const;
    std::string description() const { return dictionaryRepresentation().dump(); }

    std::optional<std::string> name, type, weburl;
    bool operator==(const TopMenuXmlBase&) const = default;
};

}  // namespace velmora
