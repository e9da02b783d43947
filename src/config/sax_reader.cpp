#include "config/sax_reader.h"

#include <glib.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstring>
#include <deque>

namespace velmora {
namespace {

struct ParseState {
    const SaxReceiver* receiver;
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    // Owned texts the attribute views point into; a deque keeps them in place.
    std::deque<std::string> qualifiedNames;
    std::deque<std::string> decodedValues;
    std::string firstError;
    int firstErrorLine = 0;
    std::string firstErrorMessage;
};

// True once the document has shown its first error. libxml2 goes on handing
// over events after a fatal error (character data in particular, so the text
// after a bad "&" or a broken tag would join the value being read), and none
// of them may reach the receiver: reading stops at the first error. The
// events are dropped here rather than the parser halted from inside one; the
// files are small, so the rest of the parse costs little.
bool stoppedAtError(xmlParserCtxtPtr parser) { return !parser->wellFormed; }

std::string_view view(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view(); }

void onStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                    int nbAttributes, int, const xmlChar** attributes) {
    auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
    auto* state = static_cast<ParseState*>(parser->_private);
    if (stoppedAtError(parser) || !state->receiver->elementStart) return;
    if (state->receiver->elementLine) state->receiver->elementLine(xmlSAX2GetLineNumber(parser));
    state->attributes.clear();
    state->qualifiedNames.clear();
    state->decodedValues.clear();
    // Each attribute is five pointers: localname, prefix, URI, value start, value end.
    for (int i = 0; i < nbAttributes; ++i) {
        const xmlChar** a = attributes + 5 * i;
        std::string_view name = view(a[0]);
        if (a[1]) {
            state->qualifiedNames.push_back(std::string(view(a[1])) + ":" + std::string(name));
            name = state->qualifiedNames.back();
        }
        std::string_view value(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
        // Without entity substitution the parser hands every '&' of an
        // attribute value over as the character reference "&#38;".
        if (value.find("&#38;") != std::string_view::npos) {
            std::string decoded;
            for (size_t pos = 0; pos < value.size();) {
                if (value.compare(pos, 5, "&#38;") == 0) {
                    decoded.push_back('&');
                    pos += 5;
                } else {
                    decoded.push_back(value[pos++]);
                }
            }
            state->decodedValues.push_back(std::move(decoded));
            value = state->decodedValues.back();
        }
        state->attributes.emplace_back(name, value);
    }
    std::string qualified = prefix ? std::string(view(prefix)) + ":" + std::string(view(localname)) : std::string(view(localname));
    state->receiver->elementStart(qualified, state->attributes);
}

void onEndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar*) {
    auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
    auto* state = static_cast<ParseState*>(parser->_private);
    if (stoppedAtError(parser) || !state->receiver->elementEnd) return;
    std::string qualified = prefix ? std::string(view(prefix)) + ":" + std::string(view(localname)) : std::string(view(localname));
    state->receiver->elementEnd(qualified);
}

void onCharacters(void* ctx, const xmlChar* ch, int len) {
    auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
    auto* state = static_cast<ParseState*>(parser->_private);
    if (stoppedAtError(parser)) return;
    if (state->receiver->characters && len > 0)
        state->receiver->characters(std::string_view(reinterpret_cast<const char*>(ch), static_cast<size_t>(len)));
}

void onCdata(void*, const xmlChar*, int) {}

void onStructuredError(void* ctx, xmlErrorPtr error) {
    auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
    if (!parser || !error) return;
    auto* state = static_cast<ParseState*>(parser->_private);
    if (state && state->firstError.empty() && error->level >= XML_ERR_ERROR) {
        std::string message = error->message ? error->message : "unknown error";
        while (!message.empty() && message.back() == '\n') message.pop_back();
        state->firstError = "line " + std::to_string(error->line) + ": " + message;
        state->firstErrorLine = error->line;
        state->firstErrorMessage = message;
    }
}

xmlSAXHandler makeHandler() {
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = onStartElement;
    handler.endElementNs = onEndElement;
    handler.characters = onCharacters;
    handler.ignorableWhitespace = onCharacters;
    handler.cdataBlock = onCdata;
    handler.serror = onStructuredError;
    return handler;
}

}  // namespace

bool readXmlEvents(std::string_view bytes, const SaxReceiver& receiver, const std::string& what,
                   XmlProblem* problem) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) {
        if (problem) *problem = {0, bytes.empty() ? "empty file" : "file too large"};
        return false;
    }
    static xmlSAXHandler handler = makeHandler();
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size()));
    if (!ctxt) {
        if (problem) *problem = {0, "out of memory"};
        return false;
    }
    ParseState state{&receiver, {}, {}, {}, {}, 0, {}};
    xmlSAXHandlerPtr original = ctxt->sax;
    ctxt->sax = &handler;
    ctxt->userData = ctxt;  // callbacks receive the context; our state hangs off _private
    ctxt->_private = &state;
    // No entity substitution: external entities are then never loaded, so no
    // file or network access can hide in a document.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlParseDocument(ctxt);
    bool wellFormed = ctxt->wellFormed != 0;
    ctxt->sax = original;
    xmlFreeParserCtxt(ctxt);
    if (!wellFormed && problem) {
        *problem = {state.firstErrorLine,
                    state.firstErrorMessage.empty() ? std::string("unknown error") : state.firstErrorMessage};
    } else if (!wellFormed) {
        g_warning("%s: not well-formed XML (%s); using what was read before the error", what.c_str(),
                  state.firstError.empty() ? "unknown error" : state.firstError.c_str());
    }
    return wellFormed;
}

}  // namespace velmora
