#pragma once
// The callback property of a feature service through which an answer that
// comes later reaches a page. One holder serves all pages: it keeps only the
// callback set last, and the answer goes to whichever callback is set when it
// is delivered. The callback holds its page weakly, so an answer for a page
// that has gone is dropped; an answer with no callback set is dropped too
// (both with a debug line). Answers are always delivered on a later turn of
// the main loop, whatever thread posts them.
#include <glib.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace velmora {

template <typename Answer>
class ServiceCallback {
public:
    // `name` labels the holder in the log ("Kble.NotifyString").
    explicit ServiceCallback(std::string name) : state_(std::make_shared<State>()) { state_->name = std::move(name); }
    ServiceCallback(const ServiceCallback&) = delete;
    ServiceCallback& operator=(const ServiceCallback&) = delete;

    // Replaces the callback. `reply` runs only while `page` still exists.
    template <typename Page>
    void set(std::weak_ptr<Page> page, std::function<void(Page&, const Answer&)> reply) {
        state_->deliver = [page = std::move(page), reply = std::move(reply)](const Answer& answer) {
            std::shared_ptr<Page> alive = page.lock();
            if (!alive) return false;
            reply(*alive, answer);
            return true;
        };
    }
    void clear() { state_->deliver = nullptr; }
    bool isSet() const { return static_cast<bool>(state_->deliver); }

    // Hands `answer` to the callback on a later main-loop turn. Safe from
    // any thread; a holder that is gone by then delivers nothing.
    void post(Answer answer) const {
        auto* pending = new Pending{std::weak_ptr<State>(state_), std::move(answer)};
        // An idle source rather than g_main_context_invoke, which would run
        // at once when called on the main thread.
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                const auto* p = static_cast<const Pending*>(data);
                if (std::shared_ptr<State> state = p->state.lock()) state->deliverNow(p->answer);
                return G_SOURCE_REMOVE;
            },
            pending, [](gpointer data) { delete static_cast<Pending*>(data); });
        g_source_attach(source, nullptr);
        g_source_unref(source);
    }

private:
    struct State {
        std::string name;
        std::function<bool(const Answer&)> deliver;

        void deliverNow(const Answer& answer) {
            if (!deliver) {
                g_debug("%s: no callback set; answer dropped", name.c_str());
                return;
            }
            // Copied: the reply may set a new callback on this holder.
            std::function<bool(const Answer&)> current = deliver;
            if (!current(answer)) g_debug("%s: the page that asked has gone; answer dropped", name.c_str());
        }
    };
    struct Pending {
        std::weak_ptr<State> state;
        Answer answer;
    };
    std::shared_ptr<State> state_;
};

}  // namespace velmora
