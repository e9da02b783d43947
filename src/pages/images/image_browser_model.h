#pragma once
// The image list a page hands over for the photo browser:
// {"root": [{"title": ..., "url": ...}, ...]}, and how it is read.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One image: title and address; the null marker reads as absent.
class JWImgBrowserRoot {
public:
    static JWImgBrowserRoot modelObjectWithDictionary(const nlohmann::json& dictionary);
    void initWithDictionary(const nlohmann::json& dictionary);
    nlohmann::json dictionaryRepresentation() const;
    std::string description() const { return dictionaryRepresentation().dump(); }
    // Keyed archiving under the same keys.
    void encodeWithCoder(nlohmann::json& coder) const { coder = dictionaryRepresentation(); }
    static JWImgBrowserRoot initWithCoder(const nlohmann::json& coder) { return modelObjectWithDictionary(coder); }

    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& url() const { return url_; }
    void set_title(std::optional<std::string> v) { title_ = std::move(v); }
    void set_url(std::optional<std::string> v) { url_ = std::move(v); }
    bool operator==(const JWImgBrowserRoot&) const = default;

private:
    std::optional<std::string> title_;
    std::optional<std::string> url_;
};

// The list. `root` reads an array (its dictionaries, in order), a single
// dictionary (a list of one) or anything else (empty); input that is not a
// dictionary leaves `root` absent.
class JWImgBrowserBase {
public:
    static JWImgBrowserBase modelObjectWithDictionary(const nlohmann::json& dictionary);
    void initWithDictionary(const nlohmann::json& dictionary);
    nlohmann::json dictionaryRepresentation() const;
    std::string description() const { return dictionaryRepresentation().dump(); }
    void encodeWithCoder(nlohmann::json& coder) const { coder = dictionaryRepresentation(); }
    static JWImgBrowserBase initWithCoder(const nlohmann::json& coder) { return modelObjectWithDictionary(coder); }

    const std::optional<std::vector<JWImgBrowserRoot>>& root() const { return root_; }
    bool operator==(const JWImgBrowserBase&) const = default;

private:
    std::optional<std::vector<JWImgBrowserRoot>> root_;
};

// The page's list text as JSON: parsed as it is first; only when that fails,
// percent-decoded (UTF-8) and parsed again. Null when neither parses.
nlohmann::json readImageListText(std::string_view text);

// What the photo browser is shown from the page's list text and the tapped
// address: both logged (bounded), the list read as above and taken as the
// browser model.
JWImgBrowserBase readImagePreviewList(std::string_view imageList, std::string_view current);

// The index of the first entry whose address is the tapped one: compared as
// given, then with both sides percent-decoded; 0 when none matches.
size_t imageStartIndex(const std::vector<JWImgBrowserRoot>& entries, std::string_view tapped);

// An address ready to load: characters that may not stand in an address are
// escaped, valid "%XX" escapes are kept as they are.
std::string loadableImageAddress(std::string_view address);

}  // namespace velmora
