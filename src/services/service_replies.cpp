/*
 * Reads the app record and launch advertisement replies as JSON, although their services label
 * them text/html. From the app record it takes the first record's sign key and its non-empty
 * addresses; from the advertisement it takes the first record. It also supplies the content types
 * accepted for the position upload's reply. Each reader returns early with only the raw reply
 * filled when the reply is not usable JSON or holds no records.
 */
#include "services/service_replies.h"

namespace velmora {

namespace {

// The app record and advertisement services declare their JSON replies as HTML.
const std::vector<std::string>& htmlDeclaredJson() {
    static const std::vector<std::string> types = {"text/html"};
    return types;
}

}  // namespace

AppRecordReply readAppRecordReply(const http::Response& response) {
    AppRecordReply out;
    // Passing text/html as the accepted type lets the body be read as JSON despite its label. A
    // failed read returns with signKey, addresses and record left unset.
    out.reply = http::readJsonReply(response, htmlDeclaredJson());
    if (!out.reply) return out;
    const AppInfoBase base = AppInfoBase::modelObjectWithDictionary(out.reply.value);
    if (base.table().empty()) return out;
    const AppInfoTable& record = base.table().front();
    out.signKey = record.signKey();
    // Addresses are taken in the order page, site, offline package, data root. An absent or empty
    // one is skipped, so the list can hold fewer than four.
    for (const auto* address : {&record.url(), &record.site(), &record.offLinePackageUrl(), &record.xmlDataRootUrl()}) {
        if (*address && !(*address)->empty()) out.addresses.push_back(**address);
    }
    return out;
}

LaunchImageReply readLaunchImageReply(const http::Response& response) {
    LaunchImageReply out;
    out.reply = http::readJsonReply(response, htmlDeclaredJson());
    if (!out.reply) return out;
    const LaunchImageBase base = LaunchImageBase::modelObjectWithDictionary(out.reply.value);
    if (!base.table().empty()) out.record = base.table().front();
    return out;
}

const std::vector<std::string>& uploadReplyTypes() {
    // The JSON types plus text/html, so an upload reply labelled as HTML is still accepted.
    static const std::vector<std::string> types = {"application/json", "text/html", "text/json", "text/javascript"};
    return types;
}

}  // namespace velmora
