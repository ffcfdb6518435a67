#pragma once

// A callback kept the way the framework keeps one: dropping the
// subscription stops it, so a test can tell whether a page is still heard.

#include <functional>
#include <memory>
#include <utility>

#include "runtime/app.h"

namespace workspace::testing {

template <class... Args>
struct Hearing {
    using State = runtime::detail::Handler<void(Args...)>;
    std::weak_ptr<State> state;
    runtime::Subscription keep(std::function<void(Args...)> fn) {
        auto made = std::make_shared<State>(std::move(fn));
        state = made;
        return runtime::Subscription(made);
    }
    bool heard() const {
        auto s = state.lock();
        return s && s->active();
    }
    template <class... A>
    void tell(A&&... args) {
        if (auto s = state.lock()) s->call(std::forward<A>(args)...);
    }
};

}  // namespace workspace::testing
