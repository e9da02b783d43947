/*
 * Reads and writes the sharing accounts with libxml2 as a property list: a plist root holding one
 * array of dict elements, each pairing key elements with the element that follows them.
 * readSharingAccounts turns missing, empty or malformed input into an empty or partial list
 * instead of failing. sharingAccountsPlist writes title, type and username for each account in
 * that fixed key order, in the shape the reader accepts.
 */
#include "services/sharing_accounts.h"

#include "platform/app_folders.h"
#include "platform/kept_file.h"
#include "platform/text_values.h"

#include <glib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <charconv>

namespace velmora {

namespace {

// xmlNodeGetContent allocates, so the text is copied and then freed; a null result reads as empty.
std::string nodeText(xmlNode* node) {
    xmlChar* text = xmlNodeGetContent(node);
    std::string out = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return out;
}

bool named(xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0;
}

// Skips text, comment and other non-element nodes, such as the whitespace between indented
// elements.
xmlNode* nextElement(xmlNode* node) {
    while (node && node->type != XML_ELEMENT_NODE) node = node->next;
    return node;
}

}  // namespace

std::vector<SharingAccount> readSharingAccounts(const std::filesystem::path& file) {
    std::vector<SharingAccount> out;
    std::string bytes;
    // A missing, unreadable or empty file yields an empty list with no warning.
    if (!readKeptText(file, bytes) || bytes.empty()) return out;
    // Network access and libxml's own error output are off, so a parse failure shows only as a
    // null document.
    xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "authListCache.plist", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        g_warning("sharing: %s is unreadable; starting an empty account list", file.c_str());
        return out;
    }
    xmlNode* root = xmlDocGetRootElement(doc);
    // Only the first element child of plist is looked at; anything else in that place means no
    // accounts.
    xmlNode* array = named(root, "plist") ? nextElement(root->children) : nullptr;
    if (!named(array, "array")) {
        g_warning("sharing: %s holds no array; starting an empty account list", file.c_str());
        xmlFreeDoc(doc);
        return out;
    }
    for (xmlNode* dict = nextElement(array->children); dict; dict = nextElement(dict->next)) {
        // Non-dict children are skipped. A dict with no known keys still adds an account with an
        // empty title, type 0 and an empty username.
        if (!named(dict, "dict")) continue;
        SharingAccount account;
        for (xmlNode* key = nextElement(dict->children); key; key = nextElement(key->next)) {
            if (!named(key, "key")) continue;
            // The value is the next element after the key; a key with nothing after it ends this
            // dict.
            xmlNode* value = nextElement(key->next);
            if (!value) break;
            std::string name = nodeText(key);
            std::string text = nodeText(value);
            if (name == "title") account.title = text;
            else if (name == "username") account.username = text;
            else if (name == "type") {
                long long type = 0;
                // Text that is not a number leaves 0, and from_chars stops at the first non-digit,
                // so "6x" gives 6.
                std::from_chars(text.data(), text.data() + text.size(), type);
                account.type = type;
            }
            // Resuming after the value keeps the value element from being read as a key.
            key = value;
        }
        out.push_back(std::move(account));
    }
    xmlFreeDoc(doc);
    return out;
}

std::string sharingAccountsPlist(const std::vector<SharingAccount>& accounts) {
    xmlBuffer* buffer = xmlBufferCreate();
    // Output goes into a memory buffer that is read only after the document is ended and the
    // writer freed.
    xmlTextWriter* writer = xmlNewTextWriterMemory(buffer, 0);
    xmlTextWriterSetIndent(writer, 1);
    xmlTextWriterSetIndentString(writer, BAD_CAST "\t");
    xmlTextWriterStartDocument(writer, "1.0", "UTF-8", nullptr);
    xmlTextWriterWriteDTD(writer, BAD_CAST "plist", BAD_CAST "-//Apple//DTD PLIST 1.0//EN",
                          BAD_CAST "http://www.apple.com/DTDs/PropertyList-1.0.dtd", nullptr);
    xmlTextWriterStartElement(writer, BAD_CAST "plist");
    xmlTextWriterWriteAttribute(writer, BAD_CAST "version", BAD_CAST "1.0");
    xmlTextWriterStartElement(writer, BAD_CAST "array");
    for (const SharingAccount& account : accounts) {
        // A nickname is the sharing service's text: bytes XML cannot carry
        // would make the whole list unreadable, and the next update would
        // start it afresh.
        const std::string title = xmlCarriableText(account.title);
        const std::string username = xmlCarriableText(account.username);
        xmlTextWriterStartElement(writer, BAD_CAST "dict");
        xmlTextWriterWriteElement(writer, BAD_CAST "key", BAD_CAST "title");
        xmlTextWriterWriteElement(writer, BAD_CAST "string", BAD_CAST title.c_str());
        xmlTextWriterWriteElement(writer, BAD_CAST "key", BAD_CAST "type");
        // The type is written as an integer element; the reader parses it back from its text.
        xmlTextWriterWriteElement(writer, BAD_CAST "integer", BAD_CAST std::to_string(account.type).c_str());
        xmlTextWriterWriteElement(writer, BAD_CAST "key", BAD_CAST "username");
        xmlTextWriterWriteElement(writer, BAD_CAST "string", BAD_CAST username.c_str());
        xmlTextWriterEndElement(writer);
    }
    // Ending the document closes the still-open array and plist elements.
    xmlTextWriterEndDocument(writer);
    xmlFreeTextWriter(writer);
    std::string out(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return out;
}

}  // namespace velmora
