/*
 * Reads the list files into attribute sets: each element that has attributes becomes one
 * name-to-value map, in start-tag order, up to the first XML error, and a kind then filters the
 * sets down to the qualifying ones. jiexiXML chooses the Documents copy by a word in the base name
 * and reads through a shared parse cache, so an unchanged file is parsed once and filtered afresh
 * on every call. parseList applies the same rule to bytes given directly. parseListElements keeps
 * every attributed element with its line, qualifying or not, for checks that need positions.
 */
#include "config/uxml.h"

#include "config/config_entries.h"

#include "config/configuration_file.h"
#include "config/parsed_file_cache.h"
#include "config/sax_reader.h"
#include "platform/app_folders.h"
#include "platform/text_values.h"

namespace velmora {
namespace {

// An attribute counts only when present and non-empty, so an element written with weburl="" is not
// a navigation item.
bool nonEmpty(const AttributeSet& set, const char* name) {
    auto it = set.find(name);
    return it != set.end() && !it->second.empty();
}


// The attribute sets of every element that has attributes, in the order of
// their start tags, up to the document's first error.
std::vector<AttributeSet> readAttributeSets(std::string_view bytes, const std::string& what) {
    std::vector<AttributeSet> sets;
    SaxReceiver receiver;
    receiver.elementStart = [&](std::string_view, const auto& attributes) {
        // Elements without attributes, such as the root or a wrapper element, give no set, so
        // indices follow attributed elements only.
        if (attributes.empty()) return;
        AttributeSet set;
        // std::map::emplace keeps the first value when an element repeats an attribute name.
        for (const auto& [name, value] : attributes) set.emplace(std::string(name), std::string(value));
        sets.push_back(std::move(set));
    };
    readXmlEvents(bytes, receiver, what);
    return sets;
}

std::vector<AttributeSet> qualifying(const std::vector<AttributeSet>& sets, const std::string& kind) {
    std::vector<AttributeSet> list;
    for (const AttributeSet& set : sets) {
        if (listItemQualifies(set, kind)) list.push_back(set);
    }
    return list;
}

}  // namespace

// Any other kind, a misspelt one included, qualifies nothing and yields an empty list; "share"
// needs either key attribute.
bool listItemQualifies(const AttributeSet& set, const std::string& kind) {
    if (kind == "daohang") return nonEmpty(set, "weburl");
    if (kind == "menu") return nonEmpty(set, "name");
    if (kind == "share") return nonEmpty(set, "AppKey") || nonEmpty(set, "AppId");
    return false;
}

std::vector<ListElement> parseListElements(std::string_view bytes, const std::string& what, XmlProblem* problem) {
    std::vector<ListElement> elements;
    int nextLine = 0;
    SaxReceiver receiver;
    // Each start tag takes the line reported last before it.
    receiver.elementLine = [&](int line) { nextLine = line; };
    receiver.elementStart = [&](std::string_view, const auto& attributes) {
        if (attributes.empty()) return;
        ListElement element;
        element.line = nextLine;
        for (const auto& [name, value] : attributes) element.attributes.emplace(std::string(name), std::string(value));
        elements.push_back(std::move(element));
    };
    // With `problem` the first error is handed back; the elements read before it are still
    // returned.
    readXmlEvents(bytes, receiver, what, problem);
    return elements;
}

UXml& UXml::shareUxml() {
    static UXml reader;
    return reader;
}

std::vector<AttributeSet> UXml::parseList(std::string_view bytes, const std::string& kind, const std::string& what) {
    return qualifying(readAttributeSets(bytes, what), kind);
}

std::vector<AttributeSet> UXml::jiexiXML(const std::string& baseName, const std::string& kind) {
    // The Documents copy is named by the word the base name contains; the
    // bundle resource by the base name itself.
    std::string documentsName;
    // Checked in this order, so the first word found wins; a base name with none of the three
    // leaves the Documents name empty.
    if (textContains(baseName, "myxml")) documentsName = "myxml.xml";
    else if (textContains(baseName, "topmenu")) documentsName = "topmenu.xml";
    else if (textContains(baseName, "SharePlatforms")) documentsName = "SharePlatforms.xml";

    // The three list files and their Documents copies.
    static ParsedFileCache<std::vector<AttributeSet>> cache(8);
    // The cache keeps the unfiltered sets, so one parse serves every kind asked of the same file.
    auto sets = readConfigurationFile(cache, documentsName, appFolders().bundle / (baseName + ".xml"), readAttributeSets);
    // No parse result gives an empty list rather than a failure.
    return sets ? qualifying(*sets, kind) : std::vector<AttributeSet>();
}

}  // namespace velmora
