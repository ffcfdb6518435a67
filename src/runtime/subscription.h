#pragma once

#include <functional>
#include <memory>
#include <source_location>
#include <utility>

namespace runtime {

namespace detail {

// One registered callback. Ending it drops the callback at once, or, when it
// is running (it ended its own subscription), as soon as it returns.
class SubscriptionState {
public:
    virtual ~SubscriptionState() = default;
    bool active() const { return m_active; }
    // Where the callback was registered, for the log when an exception
    // escapes it.
    std::source_location origin;
    void end() {
        if (!m_active) return;
        m_active = false;
        if (m_calls == 0) drop_callback();
    }

protected:
    virtual void drop_callback() = 0;
    bool m_active = true;
    int m_calls = 0;
};

template <class Sig>
class Handler;

template <class R, class... Args>
class Handler<R(Args...)> final : public SubscriptionState {
public:
    explicit Handler(std::move_only_function<R(Args...)> fn) : m_fn(std::move(fn)) {}

    // Calls the callback when still active; `fallback` otherwise.
    template <class D = R, class... A>
    requires(!std::is_void_v<D>) D call_or(std::type_identity_t<D> fallback, A&&... args) {
        if (!m_active) return fallback;
        Guard guard(*this);
        return m_fn(std::forward<A>(args)...);
    }
    template <class... A>
    void call(A&&... args) requires std::is_void_v<R> {
        if (!m_active) return;
        Guard guard(*this);
        m_fn(std::forward<A>(args)...);
    }

private:
    struct Guard {
        explicit Guard(Handler& h) : handler(h) { ++handler.m_calls; }
        ~Guard() {
            if (--handler.m_calls == 0 && !handler.m_active) handler.drop_callback();
        }
        Handler& handler;
    };
    void drop_callback() override {
        auto dying = std::move(m_fn);
        m_fn = nullptr;
    }
    std::move_only_function<R(Args...)> m_fn;
};

}  // namespace detail

// Keeps a callback registered (an observer, an event subscriber, a quit
// callback ...). Dropping the handle ends it; detach() keeps it for as long
// as what it watches exists. Foreground only.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<detail::SubscriptionState> state) : m_state(std::move(state)) {}
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            end();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { end(); }

    void detach() { m_state.reset(); }
    void end() {
        if (auto state = std::move(m_state)) state->end();
    }
    bool is_active() const { return m_state && m_state->active(); }

private:
    std::shared_ptr<detail::SubscriptionState> m_state;
};

}  // namespace runtime
