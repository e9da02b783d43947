/*
 * Checks a fingerprint through fprintd on D-Bus, each step an asynchronous call whose reply
 * continues the chain. evaluate gets the bus (cached after the first lookup), asks the manager for
 * the default device, claims it, subscribes to its VerifyStatus signal, starts verification and
 * then shows the caller's prompt. A shared Check holds the state of one run and is kept alive by
 * the lambdas and the subscription; its finish runs once, stopping verification and releasing the
 * device before the reply gets its code. canEvaluate takes the same first steps and asks only for
 * enrolled fingers.
 */
#include "platform/biometric_authenticator.h"

#include "platform/bus_answers.h"

#include <glib.h>

#include <utility>

namespace velmora {

namespace {

constexpr const char* kService = "net.reactivated.Fprint";
constexpr const char* kManagerPath = "/net/reactivated/Fprint/Manager";
constexpr const char* kManagerInterface = "net.reactivated.Fprint.Manager";
constexpr const char* kDeviceInterface = "net.reactivated.Fprint.Device";

std::shared_ptr<BiometricAuthenticator>& slot() {
    static std::shared_ptr<BiometricAuthenticator> authenticator;
    return authenticator;
}

using CallDone = std::function<void(GVariant* result, GError* error)>;

// One asynchronous method call; `done` runs on the main loop with the reply
// (owned by the caller of done? no: freed after done returns) or the error.
void call(GDBusConnection* bus, const char* path, const char* interface, const char* method, GVariant* parameters,
          const GVariantType* replyType, CallDone done) {
    // Each call is bounded by kCallTimeoutMs (3000 ms), so a hung service ends in the error branch
    // of done.
    g_dbus_connection_call(
        bus, kService, path, interface, method, parameters, replyType, G_DBUS_CALL_FLAGS_NONE,
        FprintdAuthenticator::kCallTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the heap copy of done so it is deleted after this one reply; done must
            // copy out what it needs, since reply and error are freed right after it returns.
            std::unique_ptr<CallDone> done(static_cast<CallDone*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            (*done)(reply, error);
            if (reply) g_variant_unref(reply);
            if (error) g_error_free(error);
        },
        new CallDone(std::move(done)));
}

void defaultDevice(GDBusConnection* bus, std::function<void(std::optional<std::string>)> next) {
    call(bus, kManagerPath, kManagerInterface, "GetDefaultDevice", nullptr, G_VARIANT_TYPE("(o)"),
         [next = std::move(next)](GVariant* reply, GError* error) {
             // A missing reply and an error both come out as no device, which callers turn into
             // kNotAvailable or false.
             if (!reply) {
                 g_message("fingerprint: no reader (%s)", error ? error->message : "no answer");
                 next(std::nullopt);
                 return;
             }
             next(fprintdDevicePath(reply));
         });
}

}  // namespace

std::shared_ptr<BiometricAuthenticator> BiometricAuthenticator::shared() { return slot(); }

void BiometricAuthenticator::setShared(std::shared_ptr<BiometricAuthenticator> authenticator) {
    slot() = std::move(authenticator);
}

// One running check: claim, verify, always stop and release.
struct FprintdAuthenticator::Check : std::enable_shared_from_this<Check> {
    // bus holds its own reference, taken in evaluate and dropped by the destructor; device is the
    // object path of the claimed reader.
    GDBusConnection* bus = nullptr;
    std::string device;
    Reply reply;
    // closePrompt is what the prompt returned; claimed and verifying record which of Release and
    // VerifyStop finish still has to send.
    std::function<void()> closePrompt;
    guint subscription = 0;
    bool claimed = false;
    bool verifying = false;
    bool finished = false;

    ~Check() {
        if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
        if (bus) g_object_unref(bus);
    }

    // Later status signals, prompt choices or failures find finished set and do nothing.
    void finish(int code) {
        if (finished) return;
        finished = true;
        if (subscription) {
            g_dbus_connection_signal_unsubscribe(bus, subscription);
            subscription = 0;
        }
        if (closePrompt) {
            // Moved out before it is called, so closing runs once; a choice made from inside it
            // reaches finish again and stops at the finished test.
            auto close = std::move(closePrompt);
            closePrompt = nullptr;
            close();
        }
        releaseDevice();
        // Moved out and cleared before the call, so the Check holds no reply afterwards and the
        // code is delivered once.
        Reply r = std::move(reply);
        reply = nullptr;
        if (r) r(code);
    }

    // VerifyStop (when verifying), then Release (when claimed), in that order.
    void releaseDevice() {
        // The lambdas hold self, so this Check outlives finish until the Release answer arrives.
        auto self = shared_from_this();
        auto release = [self] {
            if (!self->claimed) return;
            self->claimed = false;
            call(self->bus, self->device.c_str(), kDeviceInterface, "Release", nullptr, nullptr,
                 [self](GVariant*, GError* error) {
                     if (error) g_message("fingerprint: Release failed: %s", error->message);
                 });
        };
        if (verifying) {
            verifying = false;
            // Release is sent from the VerifyStop answer, success or error, so it always follows
            // it.
            call(bus, device.c_str(), kDeviceInterface, "VerifyStop", nullptr, nullptr,
                 [release](GVariant*, GError* error) {
                     if (error) g_message("fingerprint: VerifyStop failed: %s", error->message);
                     release();
                 });
        } else {
            release();
        }
    }

    void onStatus(const std::string& result, bool done) {
        g_message("fingerprint: %s%s", result.c_str(), done ? " (done)" : "");
        // Example: "verify-no-match" ends in kAuthenticationFailed (-1); any other result with
        // done set that is not a match also fails, and one with done false leaves the check
        // waiting.
        if (result == "verify-match") finish(kSuccess);
        else if (result == "verify-no-match" || result == "verify-disconnected" || result == "verify-unknown-error")
            finish(kAuthenticationFailed);
        else if (done) finish(kAuthenticationFailed);
        // Otherwise (retry scan, finger not centred ...) the reader keeps waiting.
    }
};

std::shared_ptr<FprintdAuthenticator> FprintdAuthenticator::make(GDBusConnection* bus, BiometricPrompt prompt,
                                                                 std::string defaultFallbackTitle) {
    // The constructor is private so every instance lives in a shared_ptr, which withBus needs for
    // weak_from_this.
    return std::shared_ptr<FprintdAuthenticator>(
        new FprintdAuthenticator(bus, std::move(prompt), std::move(defaultFallbackTitle)));
}

FprintdAuthenticator::FprintdAuthenticator(GDBusConnection* bus, BiometricPrompt prompt,
                                           std::string defaultFallbackTitle)
    : bus_(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr),
      prompt_(std::move(prompt)),
      defaultFallbackTitle_(std::move(defaultFallbackTitle)) {}

FprintdAuthenticator::~FprintdAuthenticator() {
    if (bus_) g_object_unref(bus_);
}

void FprintdAuthenticator::withBus(std::function<void(GDBusConnection*)> next) {
    if (bus_) {
        next(bus_);
        return;
    }
    // Only a weak pointer travels with the lookup, so a pending g_bus_get does not keep the
    // authenticator alive.
    std::weak_ptr<FprintdAuthenticator> weak = weak_from_this();
    using Next = std::pair<std::weak_ptr<FprintdAuthenticator>, std::function<void(GDBusConnection*)>>;
    g_bus_get(G_BUS_TYPE_SYSTEM, nullptr,
              [](GObject*, GAsyncResult* result, gpointer data) {
                  std::unique_ptr<Next> n(static_cast<Next*>(data));
                  GError* error = nullptr;
                  GDBusConnection* bus = g_bus_get_finish(result, &error);
                  if (!bus) {
                      g_message("fingerprint: no system bus (%s)", error ? error->message : "");
                      if (error) g_error_free(error);
                      n->second(nullptr);
                      return;
                  }
                  // The first bus found is cached for later calls, unless the authenticator is
                  // gone or another lookup cached one meanwhile.
                  if (auto self = n->first.lock(); self && !self->bus_) self->bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
                  // next may use the bus only during this call, as the lookup's reference is
                  // dropped right after; callers that keep it take their own reference.
                  n->second(bus);
                  g_object_unref(bus);
              },
              new Next(weak, std::move(next)));
}

void FprintdAuthenticator::canEvaluate(std::function<void(bool)> answer) {
    withBus([answer = std::move(answer)](GDBusConnection* bus) {
        if (!bus) {
            answer(false);
            return;
        }
        // held keeps the connection alive across the asynchronous GetDefaultDevice after withBus
        // has dropped its reference; it is released once ListEnrolledFingers is issued, or when no
        // device is found.
        GDBusConnection* held = G_DBUS_CONNECTION(g_object_ref(bus));
        defaultDevice(bus, [answer, held](std::optional<std::string> device) {
            if (!device) {
                g_object_unref(held);
                answer(false);
                return;
            }
            call(held, device->c_str(), kDeviceInterface, "ListEnrolledFingers",
                 g_variant_new("(s)", g_get_user_name()), G_VARIANT_TYPE("(as)"),
                 [answer](GVariant* reply, GError* error) {
                     bool enrolled = false;
                     if (reply) {
                         enrolled = fprintdHasEnrolledFinger(reply);
                     } else {
                         g_message("fingerprint: no enrolled finger (%s)", error ? error->message : "no answer");
                     }
                     answer(enrolled);
                 });
            g_object_unref(held);
        });
    });
}

void FprintdAuthenticator::evaluate(const std::string& reason, const std::optional<std::string>& fallbackTitle,
                                    Reply reply) {
    // The Check exists before the bus is known, so every failure, however early, reaches the reply
    // through finish.
    auto check = std::make_shared<Check>();
    check->reply = std::move(reply);
    std::string fallback = fallbackTitle.value_or(defaultFallbackTitle_);
    BiometricPrompt prompt = prompt_;
    withBus([check, reason, fallback, prompt](GDBusConnection* bus) {
        if (!bus) {
            check->finish(kNotAvailable);
            return;
        }
        check->bus = G_DBUS_CONNECTION(g_object_ref(bus));
        defaultDevice(bus, [check, reason, fallback, prompt](std::optional<std::string> device) {
            if (!device) {
                check->finish(kNotAvailable);
                return;
            }
            check->device = *device;
            call(check->bus, device->c_str(), kDeviceInterface, "Claim", g_variant_new("(s)", ""), nullptr,
                 [check, reason, fallback, prompt](GVariant* claimed, GError* error) {
                     if (!claimed) {
                         g_message("fingerprint: Claim failed: %s", error ? error->message : "no answer");
                         check->finish(kNotAvailable);
                         return;
                     }
                     check->claimed = true;
                     // The subscription keeps the check alive until it finishes.
                     check->subscription = g_dbus_connection_signal_subscribe(
                         check->bus, kService, kDeviceInterface, "VerifyStatus", check->device.c_str(), nullptr,
                         G_DBUS_SIGNAL_FLAGS_NONE,
                         [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                            gpointer data) {
                             // The shared_ptr is copied before onStatus, because finish
                             // unsubscribes and so deletes the one the subscription holds while
                             // this handler still runs.
                             auto c = *static_cast<std::shared_ptr<Check>*>(data);
                             const auto status = fprintdVerifyStatus(params);
                             if (!status) return;
                             c->onStatus(status->first, status->second);
                         },
                         new std::shared_ptr<Check>(check),
                         [](gpointer data) { delete static_cast<std::shared_ptr<Check>*>(data); });
                     // The subscription is in place before VerifyStart, so no status sent right
                     // after starting is missed.
                     call(check->bus, check->device.c_str(), kDeviceInterface, "VerifyStart",
                          g_variant_new("(s)", "any"), nullptr,
                          [check, reason, fallback, prompt](GVariant* started, GError* error) {
                              // verifying is still false here, so finish sends only Release.
                              if (!started) {
                                  g_message("fingerprint: VerifyStart failed: %s", error ? error->message : "no answer");
                                  check->finish(kAuthenticationFailed);
                                  return;
                              }
                              // A status signal may finish the check before this answer arrives;
                              // then no prompt is shown and verifying stays false.
                              if (check->finished) return;
                              check->verifying = true;
                              if (!prompt) return;
                              // The prompt gets only a weak pointer: closePrompt is stored in the
                              // Check, and a strong one would keep the Check and the prompt alive
                              // through each other.
                              std::weak_ptr<Check> weak = check;
                              check->closePrompt = prompt(reason, fallback, [weak](BiometricPromptChoice choice) {
                                  if (auto c = weak.lock()) {
                                      // Cancel answers kUserCancel (-2), every other choice
                                      // kUserFallback (-3).
                                      c->finish(choice == BiometricPromptChoice::Cancel ? kUserCancel : kUserFallback);
                                  }
                              });
                          });
                 });
        });
    });
}

}  // namespace velmora
