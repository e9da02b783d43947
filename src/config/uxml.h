#pragma once
// The reader of the list files: "myxml.xml" (navigation items, kind
// "daohang"), "topmenu.xml" (drawer menu rows, kind "menu") and
// "SharePlatforms.xml" (sharing platforms, kind "share"). Each read goes back
// to the file (Documents copy first, as for "strings.xml") and returns a new
// list of the attribute sets of the qualifying elements, in document order.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

using AttributeSet = std::map<std::string, std::string>;

class UXml {
public:
    static UXml& shareUxml();

    std::vector<AttributeSet> jiexiXML(const std::string& baseName, const std::string& kind);

    // The qualifying elements of a document given as bytes.
    static std::vector<AttributeSet> parseList(std::string_view bytes, const std::string& kind, const std::string& what);
};

}  // namespace velmora
