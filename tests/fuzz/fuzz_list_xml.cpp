// fuzz max_len: 1048576 (a 1 MiB file)
// The list reader ("myxml.xml", "topmenu.xml", the sharing platforms' file):
// the file's bytes in, the qualifying elements of each kind and their models
// out; and the bundle check's reading of the same bytes (every element with
// its line, judged as an item of each kind).
#include "config/config_entries.h"
#include "config/list_models.h"
#include "config/uxml.h"
#include "support/fuzz_input.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const char* kind : {"daohang", "menu", "share"}) {
        for (const AttributeSet& set : UXml::parseList(bytes, kind, "list.xml")) {
            const nlohmann::json dictionary(set);
            (void)MyXmlBase::modelObjectWithDictionary(dictionary).description();
            (void)TopMenuXmlBase::modelObjectWithDictionary(dictionary).description();
        }
    }
    XmlProblem problem;
    for (const ListElement& element : parseListElements(bytes, "list.xml", &problem)) {
        for (const char* kind : {"daohang", "menu", "share"}) (void)listItemQualifies(element.attributes, kind);
    }
    return 0;
}
