#pragma once
// In-process notifications between screens and services ("tuisongWebUrl",
// "tabBarBtnClick", "refreshMyFrame", ...). Posting calls every observer of
// the name synchronously, in registration order, on the main loop's thread.
// An observer is held by its token: destroying the token (or calling reset)
// unregisters it, so a page that is gone can never be called.
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

struct Notification {
    std::string name;
    nlohmann::json userInfo;  // an object, or null when the poster gives none
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    class Token {
    public:
        Token() = default;
        Token(Token&&) noexcept = default;
        // Taking another registration ends the one held before.
        Token& operator=(Token&& other) noexcept {
            if (this != &other) {
                reset();
                entry_ = std::move(other.entry_);
            }
            return *this;
        }
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token() { reset(); }
        void reset();
        bool active() const { return entry_ && entry_->alive; }

    private:
        friend class NotificationCenter;
        struct Entry {
            std::string name;
            Handler handler;
            bool alive = true;
        };
        explicit Token(std::shared_ptr<Entry> e) : entry_(std::move(e)) {}
        std::shared_ptr<Entry> entry_;
    };

    static NotificationCenter& defaultCenter();

    [[nodiscard]] Token addObserver(const std::string& name, Handler handler);
    void post(const std::string& name, const nlohmann::json& userInfo = nullptr);

    // Number of live observers of a name (tests and diagnostics).
    size_t observerCount(const std::string& name) const;

private:
    std::vector<std::shared_ptr<Token::Entry>> entries_;
};

// Notification names shared across screens.
namespace notifications {
inline constexpr const char* kTuisongWebUrl = "tuisongWebUrl";
inline constexpr const char* kToTwoview = "toTwoview";
inline constexpr const char* kWeixindenglu = "weixindenglu";
inline constexpr const char* kTabBarBtnClick = "tabBarBtnClick";
inline constexpr const char* kTabBarMoreBtnClick = "tabBarMoreBtnClick";
inline constexpr const char* kTabBarMoreBtnDismiss = "tabBarMoreBtnDismiss";
inline constexpr const char* kRefreshMyFrame = "refreshMyFrame";
}  // namespace notifications

}  // namespace velmora
