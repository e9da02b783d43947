#include "config/uxml.h"

#include "config/sax_reader.h"
#include "config/strings_xml.h"
#include "platform/app_folders.h"
#include "platform/text_values.h"

namespace velmora {
namespace {

bool nonEmpty(const AttributeSet& set, const char* name) {
    auto it = set.find(name);
    return it != set.end() && !it->second.empty();
}

bool qualifies(const AttributeSet& set, const std::string& kind) {
    if (kind == "daohang") return nonEmpty(set, "weburl");
    if (kind == "menu") return nonEmpty(set, "name");
    if (kind == "share") return nonEmpty(set, "AppKey") || nonEmpty(set, "AppId");
    return false;
}

}  // namespace

UXml& UXml::shareUxml() {
    static UXml reader;
    return reader;
}

std::vector<AttributeSet> UXml::parseList(std::string_view bytes, const std::string& kind, const std::string& what) {
    std::vector<AttributeSet> list;
    SaxReceiver receiver;
    receiver.elementStart = [&](std::string_view, const auto& attributes) {
        AttributeSet set;
        for (const auto& [name, value] : attributes) set.emplace(std::string(name), std::string(value));
        if (qualifies(set, kind)) list.push_back(std::move(set));
    };
    readXmlEvents(bytes, receiver, what);
    return list;
}

std::vector<AttributeSet> UXml::jiexiXML(const std::string& baseName, const std::string& kind) {
    // The Documents copy is named by the word the base name contains; the
    // bundle resource by the base name itself.
    std::string documentsName;
    if (textContains(baseName, "myxml")) documentsName = "myxml.xml";
    else if (textContains(baseName, "topmenu")) documentsName = "topmenu.xml";
    else if (textContains(baseName, "SharePlatforms")) documentsName = "SharePlatforms.xml";

    std::filesystem::path file = documentsName.empty() ? appFolders().bundle / (baseName + ".xml")
                                                       : StringsXML::chooseFile(documentsName, baseName + ".xml");
    std::string bytes;
    if (!readWholeFile(file, bytes)) return {};
    return parseList(bytes, kind, file.string());
}

}  // namespace velmora
