#pragma once
// Checking the user's fingerprint (the page's Touch ID command).
//
// The interface answers with codes: 0 success; kUserCancel (-2) when the user
// cancelled, kUserFallback (-3) when the user chose the fallback button, any
// other negative code for a failed check. Replies may arrive on any thread;
// the caller moves them to the main loop before touching anything.
//
// The desktop implementation talks to the fingerprint service fprintd on the
// system bus (net.reactivated.Fprint), asynchronously, every call bounded by
// a time-out, and shows a small prompt of the caller's making while the
// service waits for a finger.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

class BiometricAuthenticator {
public:
    static constexpr int kSuccess = 0;
    static constexpr int kAuthenticationFailed = -1;
    static constexpr int kUserCancel = -2;
    static constexpr int kUserFallback = -3;
    static constexpr int kNotAvailable = -6;

    using Reply = std::function<void(int code)>;
    virtual ~BiometricAuthenticator() = default;

    // Whether a check can run (a reader exists and the user has an enrolled
    // finger). Answers on the main loop, later.
    virtual void canEvaluate(std::function<void(bool)> answer) = 0;
    // Runs a check with the reason text; `fallbackTitle` names the fallback
    // button (absent: the default title). `reply` gets one code.
    virtual void evaluate(const std::string& reason, const std::optional<std::string>& fallbackTitle,
                          Reply reply) = 0;

    // The process's authenticator; null until one is installed.
    static std::shared_ptr<BiometricAuthenticator> shared();
    static void setShared(std::shared_ptr<BiometricAuthenticator> authenticator);
};

// The prompt shown while the reader waits for a finger. `show` gets the
// reason, the fallback button's title and where the user's choice goes;
// it returns a function that takes the prompt away (called once the check
// ends, also when the user chose).
enum class BiometricPromptChoice { Cancel, Fallback };
using BiometricPrompt = std::function<std::function<void()>(
    const std::string& reason, const std::string& fallbackTitle, std::function<void(BiometricPromptChoice)> choose)>;

class FprintdAuthenticator final : public BiometricAuthenticator,
                                   public std::enable_shared_from_this<FprintdAuthenticator> {
public:
    // `bus`: the connection to the system bus (null: the system bus, got
    // asynchronously on first use). `defaultFallbackTitle`: the fallback
    // button's title when the caller gives none.
    static std::shared_ptr<FprintdAuthenticator> make(GDBusConnection* bus, BiometricPrompt prompt,
                                                      std::string defaultFallbackTitle);
    ~FprintdAuthenticator() override;

    void canEvaluate(std::function<void(bool)> answer) override;
    void evaluate(const std::string& reason, const std::optional<std::string>& fallbackTitle, Reply reply) override;

    static constexpr int kCallTimeoutMs = 3000;

    struct Check;

private:
    FprintdAuthenticator(GDBusConnection* bus, BiometricPrompt prompt, std::string defaultFallbackTitle);
    void withBus(std::function<void(GDBusConnection*)> next);

    GDBusConnection* bus_ = nullptr;
    BiometricPrompt prompt_;
    std::string defaultFallbackTitle_;
};

}  // namespace velmora
