#pragma once
// Models of the Velmora service replies: the app record and the launch
// advertisement, each a "Table" list of records and a "Table1" list of paging
// rows; and one position sample of the location tracking.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace velmora {

#define VELMORA_TEXT(name)                                                   \
public:                                                                      \
    const std::optional<std::string>& name() const { return name##_; }       \
    void set_##name(std::optional<std::string> v) { name##_ = std::move(v); } \
private:                                                                     \
    std::optional<std::string> name##_;
#define VELMORA_NUMBER(name)                          \
public:                                               \
    double name() const { return name##_; }           \
    void set_##name(double v) { name##_ = v; }        \
private:                                              \
    double name##_ = 0;
#define VELMORA_FLAG(name)                            \
public:                                               \
    bool name() const { return name##_; }             \
    void set_##name(bool v) { name##_ = v; }          \
private:                                              \
    bool name##_ = false;

class AppInfoTable {
public:
    static AppInfoTable modelObjectWithDictionary(const nlohmann::json& dictionary);
    void initWithDictionary(const nlohmann::json& dictionary);
    nlohmann::json dictionaryRepresentation() const;
    std::string description() const { return dictionaryRepresentation().dump(); }
    VELMORA_TEXT(thumbnail)
    VELMORA_TEXT(signKey)
    VELMORA_TEXT(url)
    VELMORA_TEXT(appName)
    VELMORA_TEXT(site)
    VELMORA_TEXT(offLinePackageUrl)
    VELMORA_NUMBER(xmlVersion)
    VELMORA_TEXT(xmlDataRootUrl)
    VELMORA_TEXT(version)
    VELMORA_NUMBER(packageId)
    VELMORA_NUMBER(tableIdentifier)
    VELMORA_NUMBER(updateMode)
    VELMORA_TEXT(alerText)
    VELMORA_TEXT(appState)
    VELMORA_TEXT(upgradeRemindInfo)
    VELMORA_NUMBER(themeId)
    VELMORA_NUMBER(svnOnlineVersion)
    VELMORA_FLAG(isWifiUpdate)
    VELMORA_TEXT(xmlNames)
    VELMORA_TEXT(username)
};

class LaunchImageTable {
public:
    static LaunchImageTable modelObjectWithDictionary(const nlohmann::json& dictionary);
    void initWithDictionary(const nlohmann::json& dictionary);
    nlohmann::json dictionaryRepresentation() const;
    std::string description() const { return dictionaryRepresentation().dump(); }
    VELMORA_TEXT(typename_)
    VELMORA_NUMBER(icontypeId)
    VELMORA_TEXT(iconurl)
    VELMORA_NUMBER(tableIdentifier)
    VELMORA_NUMBER(appsId)
    VELMORA_TEXT(iconname)
    VELMORA_TEXT(appName)
    VELMORA_TEXT(remark)
    VELMORA_TEXT(iconlink)
};

// A paging row ("pagecount"); the same shape in both replies.
class PagingRow {
public:
    static PagingRow modelObjectWithDictionary(const nlohmann::json& dictionary);
    void initWithDictionary(const nlohmann::json& dictionary);
    nlohmann::json dictionaryRepresentation() const;
    std::string description() const { return dictionaryRepresentation().dump(); }
    VELMORA_NUMBER(pagecount)
};
class AppInfoTable1 : public PagingRow {};
class LaunchImageTable1 : public PagingRow {};

// A reply container: "Table" records and "Table1" paging rows. Both lists are
// absent when the reply is not a dictionary.
template <typename Record, typename Paging>
class ReplyContainer {
public:
    static ReplyContainer modelObjectWithDictionary(const nlohmann::json& dictionary);
    void initWithDictionary(const nlohmann::json& dictionary);
    nlohmann::json dictionaryRepresentation() const;
    std::string description() const { return dictionaryRepresentation().dump(); }

    // The records; empty when absent.
    const std::vector<Record>& table() const;
    const std::vector<Paging>& table1() const;
    bool hasTable() const { return table_.has_value(); }
    bool hasTable1() const { return table1_.has_value(); }

private:
    std::optional<std::vector<Record>> table_;
    std::optional<std::vector<Paging>> table1_;
};

using AppInfoBase = ReplyContainer<AppInfoTable, AppInfoTable1>;
using LaunchImageBase = ReplyContainer<LaunchImageTable, LaunchImageTable1>;
extern template class ReplyContainer<AppInfoTable, AppInfoTable1>;
extern template class ReplyContainer<LaunchImageTable, LaunchImageTable1>;

// One position sample: latitude and longitude as decimal texts, the time as a
// date text.
class MyLocBase {
    VELMORA_TEXT(locTime)
    VELMORA_TEXT(locLon)
    VELMORA_TEXT(locLat)
};

#undef VELMORA_TEXT
#undef VELMORA_NUMBER
#undef VELMORA_FLAG

}  // namespace velmora
