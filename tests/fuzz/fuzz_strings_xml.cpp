// fuzz max_len: 1048576 (a 1 MiB file)
// The "strings.xml" reader: the file's bytes in, the name → value table and
// the configuration model made from it out; and the bundle check's reading
// of the same bytes (each named element with its line), with the nearest
// known key of every name.
#include "config/bundle_check.h"
#include "config/config_entries.h"
#include "config/strings_xml.h"
#include "support/fuzz_input.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const StringsXML::Table table = StringsXML::parseStringsTable(bytes, "strings.xml");
    nlohmann::json dictionary = nlohmann::json::object();
    for (const auto& [name, value] : table) dictionary[name] = value;
    const StringsXmlBase model = StringsXmlBase::modelObjectWithDictionary(dictionary);
    (void)model.description();
    (void)StringsXmlBase::initWithCoder(model.encodeWithCoder());
    XmlProblem problem;
    for (const StringsEntry& entry : parseStringsEntries(bytes, "strings.xml", &problem)) {
        (void)nearestKnownKey(entry.name);
    }
    return 0;
}
