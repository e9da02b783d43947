#pragma once
// A thin event-driven XML reading loop over libxml2's SAX2 interface, shared by
// the configuration and list readers. Predefined entities and character
// references are expanded; CDATA sections are skipped; no DTD entity is ever
// declared or loaded, so no file or network access can hide in a document.
// Reading stops at the first well-formedness error: what the receiver saw
// before it stands, and the error is logged.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

struct SaxReceiver {
    // Element start with its attributes (qualified name → decoded value), in document order.
    std::function<void(std::string_view element, const std::vector<std::pair<std::string_view, std::string_view>>& attributes)>
        elementStart;
    std::function<void(std::string_view element)> elementEnd;
    // A piece of character data (a value may arrive in several pieces).
    std::function<void(std::string_view text)> characters;
    // The line of the element whose start is delivered next (checks that
    // point at a place in the file); optional.
    std::function<void(int line)> elementLine;
};

// Where and why a document stopped being read.
struct XmlProblem {
    int line = 0;  // 0: the document was empty or unreadable as a whole
    std::string message;
};

// Parses `bytes`, delivering events to `receiver`. `what` names the document in
// the log. Returns false when the document was not well-formed (or empty).
// With `problem`, the first error is handed back there instead of logged.
bool readXmlEvents(std::string_view bytes, const SaxReceiver& receiver, const std::string& what,
                   XmlProblem* problem = nullptr);

}  // namespace velmora
