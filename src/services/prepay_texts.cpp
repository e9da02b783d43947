// The texts of a prepay exchange, apart from sending it: the ordered request
// fields, the key order of the signature, and writing and reading the XML.
#include "services/pay_requsest_handler.h"

#include <glib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>

namespace velmora {

// ---- OrderedTexts -----------------------------------------------------------

OrderedTexts::OrderedTexts(std::initializer_list<std::pair<std::string, std::string>> entries) {
    // Goes through set, so a key listed twice keeps its first position and takes its last value:
    // {{"a","1"},{"b","2"},{"a","3"}} gives a=3 then b=2.
    for (const auto& [k, v] : entries) set(k, v);
}

// A linear search over the entries. An existing key has its value replaced in place, and a new key
// is appended at the end, which keeps the first-set order that genPackage writes in.
void OrderedTexts::set(const std::string& key, std::string value) {
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(key, std::move(value));
}

// The pointer refers into entries_, so a later set that appends may move the vector and leave it
// dangling.
const std::string* OrderedTexts::find(std::string_view key) const {
    for (const auto& entry : entries_) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

std::string OrderedTexts::value(std::string_view key) const {
    const std::string* v = find(key);
    return v ? *v : std::string();
}

// ---- Texts ------------------------------------------------------------------

bool numericKeyLess(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // Walks both keys together. When both sides are at a digit run, the runs are compared as
    // numbers: first by length after stripping leading zeros, then digit by digit. So "a2" < "a10"
    // because "2" is shorter than "10", and "a01" and "a1" compare equal.
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && isDigit(a[ie])) ++ie;
            while (je < b.size() && isDigit(b[je])) ++je;
            std::string_view x = a.substr(i, ie - i), y = b.substr(j, je - j);
            while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
            while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = ie;
            j = je;
            continue;
        }
        // Other characters compare as unsigned bytes, so non-ASCII UTF-8 bytes sort after every
        // ASCII one.
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) return ca < cb;
        ++i;
        ++j;
    }
    // Once one key is used up, the one with less left is smaller; equal leftovers, such as both
    // used up, give false.
    return a.size() - i < b.size() - j;
}

std::string escapeXmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // A reader turns a bare CR into a line feed; as a reference it stays.
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

std::map<std::string, std::string> readFlatXmlReply(std::string_view bytes) {
    std::map<std::string, std::string> out;
    if (bytes.empty()) return out;
    // No network, no DTD loading, no entity substitution (XML_PARSE_NOENT and
    // XML_PARSE_DTDLOAD stay off).
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "reply.xml", nullptr, options);
    if (!doc) return out;
    // A document that parsed but declares an internal or external subset is dropped whole, so no
    // declared entities reach the values.
    if (doc->intSubset || doc->extSubset) {
        g_warning("prepay: a reply with a DOCTYPE is refused");
        xmlFreeDoc(doc);
        return out;
    }
    if (xmlNodePtr root = xmlDocGetRootElement(doc)) {
        for (xmlNodePtr child = root->children; child; child = child->next) {
            if (child->type != XML_ELEMENT_NODE) continue;
            xmlChar* content = xmlNodeGetContent(child);
            // Only element children of the root are read. xmlNodeGetContent joins all descendant
            // text, CDATA included, and a name that repeats keeps its last element's text.
            out[reinterpret_cast<const char*>(child->name)] = content ? reinterpret_cast<const char*>(content) : "";
            if (content) xmlFree(content);
        }
    }
    xmlFreeDoc(doc);
    return out;
}

}  // namespace velmora
