#pragma once
// The configuration files as written, element by element with their lines:
// what a check of a bundle needs to point at a place in a file. The app's own
// reads go through StringsXML and UXml.
#include "config/sax_reader.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One element of "strings.xml" that carries a `name`, with the text the
// reading rule gives it (empty when it gives nothing).
struct StringsEntry {
    std::string name;
    int line = 0;
    std::string text;
};

// Every named element of a "strings.xml" document, in document order. The
// first XML error goes to `problem`, not to the log.
std::vector<StringsEntry> parseStringsEntries(std::string_view bytes, const std::string& what, XmlProblem* problem);

// One element with attributes of a list file.
struct ListElement {
    int line = 0;
    std::map<std::string, std::string> attributes;
};

// Every element with attributes of a list document, items or not, in
// document order. The first XML error goes to `problem`, not to the log.
std::vector<ListElement> parseListElements(std::string_view bytes, const std::string& what, XmlProblem* problem);

// Whether an element's attributes make it an item of the list kind
// ("daohang", "menu", "share").
bool listItemQualifies(const std::map<std::string, std::string>& attributes, const std::string& kind);

}  // namespace velmora
