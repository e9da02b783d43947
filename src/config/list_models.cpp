/*
 * Turns list-file attribute dictionaries into MyXmlBase and TopMenuXmlBase items and back. Each
 * field is read through the model helpers, so numbers and booleans arrive as text, and absent or
 * null keys leave the field unset; writing back leaves unset fields out.
 */
#include "config/list_models.h"

#include "config/model_values.h"

namespace velmora {
using model::objectOrNil;
using model::putText;
using model::textValue;

// Returns an item whose fields stay unset when the dictionary is not an object.
MyXmlBase MyXmlBase::modelObjectWithDictionary(const nlohmann::json& dictionary) {
    MyXmlBase item;
    item.initWithDictionary(dictionary);
    return item;
}

// The version field is read from "Version" with a capital V, the same spelling the writer uses, so
// it survives a round trip.
void MyXmlBase::initWithDictionary(const nlohmann::json& d) {
    if (!d.is_object()) return;
    weburl = textValue(objectOrNil(d, "weburl"));
    version = textValue(objectOrNil(d, "Version"));
    imgurl = textValue(objectOrNil(d, "imgurl"));
    title = textValue(objectOrNil(d, "title"));
    pptid = textValue(objectOrNil(d, "pptid"));
    type = textValue(objectOrNil(d, "type"));
    bid = textValue(objectOrNil(d, "bid"));
    name = textValue(objectOrNil(d, "name"));
}

// Only fields that hold a value appear, so an item read from an empty dictionary writes back as
// {}.
nlohmann::json MyXmlBase::dictionaryRepresentation() const {
    nlohmann::json out = nlohmann::json::object();
    putText(out, "weburl", weburl);
    putText(out, "Version", version);
    putText(out, "imgurl", imgurl);
    putText(out, "title", title);
    putText(out, "pptid", pptid);
    putText(out, "type", type);
    putText(out, "bid", bid);
    putText(out, "name", name);
    return out;
}

// Same pattern as MyXmlBase, for the three menu keys.
TopMenuXmlBase TopMenuXmlBase::modelObjectWithDictionary(const nlohmann::json& dictionary) {
    TopMenuXmlBase item;
    item.initWithDictionary(dictionary);
    return item;
}

void TopMenuXmlBase::initWithDictionary(const nlohmann::json& d) {
    if (!d.is_object()) return;
    name = textValue(objectOrNil(d, "name"));
    type = textValue(objectOrNil(d, "type"));
    weburl = textValue(objectOrNil(d, "weburl"));
}

nlohmann::json TopMenuXmlBase::dictionaryRepresentation() const {
    nlohmann::json out = nlohmann::json::object();
    putText(out, "name", name);
    putText(out, "type", type);
    putText(out, "weburl", weburl);
    return out;
}

}  // namespace velmora
