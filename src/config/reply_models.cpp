/*
 * Fills the reply models from a parsed JSON dictionary and turns them back into one. Each record's
 * initWithDictionary reads its keys through objectOrNil and the text, number and flag readings,
 * and dictionaryRepresentation writes texts only when present but numbers and flags always.
 * ReplyContainer reads its "Table" and "Table1" keys through readList, which builds each element
 * by default construction and then initWithDictionary. The container's members are defined only
 * here and compiled only for the two pairs instantiated at the end.
 */
#include "config/reply_models.h"

#include "config/model_values.h"

namespace velmora {
using model::flagValue;
using model::numberValue;
using model::objectOrNil;
using model::putText;
using model::textValue;

AppInfoTable AppInfoTable::modelObjectWithDictionary(const nlohmann::json& dictionary) {
    AppInfoTable t;
    t.initWithDictionary(dictionary);
    return t;
}

// A non-object leaves every field as it was, which on a fresh table means absent texts, zero
// numbers and an off flag. Each key is read on its own, so a wrongly typed value loses only
// itself: a list under "url" reads as an absent text.
void AppInfoTable::initWithDictionary(const nlohmann::json& d) {
    if (!d.is_object()) return;
    thumbnail_ = textValue(objectOrNil(d, "thumbnail"));
    signKey_ = textValue(objectOrNil(d, "SignKey"));
    url_ = textValue(objectOrNil(d, "url"));
    appName_ = textValue(objectOrNil(d, "app_name"));
    site_ = textValue(objectOrNil(d, "site"));
    offLinePackageUrl_ = textValue(objectOrNil(d, "OffLinePackageUrl"));
    xmlVersion_ = numberValue(objectOrNil(d, "XmlVersion"));
    xmlDataRootUrl_ = textValue(objectOrNil(d, "XmlDataRootUrl"));
    version_ = textValue(objectOrNil(d, "version"));
    packageId_ = numberValue(objectOrNil(d, "package_id"));
    tableIdentifier_ = numberValue(objectOrNil(d, "id"));
    updateMode_ = numberValue(objectOrNil(d, "UpdateMode"));
    alerText_ = textValue(objectOrNil(d, "AlerText"));
    appState_ = textValue(objectOrNil(d, "appState"));
    upgradeRemindInfo_ = textValue(objectOrNil(d, "UpgradeRemindInfo"));
    themeId_ = numberValue(objectOrNil(d, "theme_id"));
    svnOnlineVersion_ = numberValue(objectOrNil(d, "SvnOnlineVersion"));
    // A number counts as on when it is non-zero, so "IsWifiUpdate": 2 reads as true and is written
    // back as the JSON boolean true, not as 2.
    isWifiUpdate_ = flagValue(objectOrNil(d, "IsWifiUpdate"));
    xmlNames_ = textValue(objectOrNil(d, "XmlNames"));
    username_ = textValue(objectOrNil(d, "username"));
}

// This is not an exact round trip. A number or flag key always reappears, as 0 or false when it
// was missing, while an absent text stays out. A boolean "SignKey": true comes back as the text
// "1".
nlohmann::json AppInfoTable::dictionaryRepresentation() const {
    nlohmann::json o = nlohmann::json::object();
    putText(o, "thumbnail", thumbnail_);
    putText(o, "SignKey", signKey_);
    putText(o, "url", url_);
    putText(o, "app_name", appName_);
    putText(o, "site", site_);
    putText(o, "OffLinePackageUrl", offLinePackageUrl_);
    o["XmlVersion"] = xmlVersion_;
    putText(o, "XmlDataRootUrl", xmlDataRootUrl_);
    putText(o, "version", version_);
    o["package_id"] = packageId_;
    o["id"] = tableIdentifier_;
    o["UpdateMode"] = updateMode_;
    putText(o, "AlerText", alerText_);
    putText(o, "appState", appState_);
    putText(o, "UpgradeRemindInfo", upgradeRemindInfo_);
    o["theme_id"] = themeId_;
    o["SvnOnlineVersion"] = svnOnlineVersion_;
    o["IsWifiUpdate"] = isWifiUpdate_;
    putText(o, "XmlNames", xmlNames_);
    putText(o, "username", username_);
    return o;
}

LaunchImageTable LaunchImageTable::modelObjectWithDictionary(const nlohmann::json& dictionary) {
    LaunchImageTable t;
    t.initWithDictionary(dictionary);
    return t;
}

void LaunchImageTable::initWithDictionary(const nlohmann::json& d) {
    if (!d.is_object()) return;
    // The key "typename" is a C++ keyword, so the accessor is typename_ and the field behind it is
    // typename__.
    typename__ = textValue(objectOrNil(d, "typename"));
    icontypeId_ = numberValue(objectOrNil(d, "icontype_id"));
    iconurl_ = textValue(objectOrNil(d, "iconurl"));
    tableIdentifier_ = numberValue(objectOrNil(d, "id"));
    appsId_ = numberValue(objectOrNil(d, "apps_id"));
    iconname_ = textValue(objectOrNil(d, "iconname"));
    appName_ = textValue(objectOrNil(d, "app_name"));
    remark_ = textValue(objectOrNil(d, "remark"));
    iconlink_ = textValue(objectOrNil(d, "iconlink"));
}

nlohmann::json LaunchImageTable::dictionaryRepresentation() const {
    nlohmann::json o = nlohmann::json::object();
    putText(o, "typename", typename__);
    o["icontype_id"] = icontypeId_;
    putText(o, "iconurl", iconurl_);
    o["id"] = tableIdentifier_;
    o["apps_id"] = appsId_;
    putText(o, "iconname", iconname_);
    putText(o, "app_name", appName_);
    putText(o, "remark", remark_);
    putText(o, "iconlink", iconlink_);
    return o;
}

PagingRow PagingRow::modelObjectWithDictionary(const nlohmann::json& dictionary) {
    PagingRow r;
    r.initWithDictionary(dictionary);
    return r;
}

void PagingRow::initWithDictionary(const nlohmann::json& d) {
    if (!d.is_object()) return;
    pagecount_ = numberValue(objectOrNil(d, "pagecount"));
}

nlohmann::json PagingRow::dictionaryRepresentation() const { return {{"pagecount", pagecount_}}; }

namespace {
// A list key of a reply: a list keeps its dictionaries in order (other
// elements are skipped), a single dictionary becomes a one-element list, and
// anything else an empty list.
template <typename Element>
std::vector<Element> readList(const nlohmann::json& reply, const char* key) {
    // Every element handed over here is a dictionary, so initWithDictionary never takes its
    // non-object return. For the paging types the element is AppInfoTable1 or LaunchImageTable1,
    // and the reading is PagingRow's.
    std::vector<Element> out;
    for (const nlohmann::json* d : model::dictionaryList(reply, key)) {
        Element e;
        e.initWithDictionary(*d);
        out.push_back(std::move(e));
    }
    return out;
}

template <typename Element>
nlohmann::json listRepresentation(const std::vector<Element>& list) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : list) out.push_back(e.dictionaryRepresentation());
    return out;
}
}  // namespace

template <typename Record, typename Paging>
ReplyContainer<Record, Paging> ReplyContainer<Record, Paging>::modelObjectWithDictionary(const nlohmann::json& d) {
    ReplyContainer c;
    c.initWithDictionary(d);
    return c;
}

template <typename Record, typename Paging>
void ReplyContainer<Record, Paging>::initWithDictionary(const nlohmann::json& d) {
    // A non-dictionary reply leaves both lists absent. A dictionary sets both, even when a key is
    // missing: {"Table": [...]} without "Table1" gives an empty Table1 that hasTable1 reports as
    // present.
    if (!d.is_object()) return;
    table_ = readList<Record>(d, "Table");
    table1_ = readList<Paging>(d, "Table1");
}

template <typename Record, typename Paging>
nlohmann::json ReplyContainer<Record, Paging>::dictionaryRepresentation() const {
    nlohmann::json o = nlohmann::json::object();
    // Only present lists are written, so a container read from a dictionary always writes both
    // keys, with an empty list written as [].
    if (table_) o["Table"] = listRepresentation(*table_);
    if (table1_) o["Table1"] = listRepresentation(*table1_);
    return o;
}

template <typename Record, typename Paging>
const std::vector<Record>& ReplyContainer<Record, Paging>::table() const {
    // A function-local static gives a stable reference to return for an absent list. There is one
    // per instantiation, and it is never written.
    static const std::vector<Record> empty;
    return table_ ? *table_ : empty;
}

template <typename Record, typename Paging>
const std::vector<Paging>& ReplyContainer<Record, Paging>::table1() const {
    static const std::vector<Paging> empty;
    return table1_ ? *table1_ : empty;
}

// The header declares these two pairs as extern templates. Since the member definitions exist only
// in this file, any other Record/Paging pair would fail to link.
template class ReplyContainer<AppInfoTable, AppInfoTable1>;
template class ReplyContainer<LaunchImageTable, LaunchImageTable1>;

}  // namespace velmora
