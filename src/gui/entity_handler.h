#pragma once

// A callback of the framework (a click, an overlay's answer, a menu entry:
// any whose last two arguments are the window and the application) that
// runs a change of a view or model it holds weakly, and does nothing once
// that entity is released.
//
//   button.on_click(gui::on_entity(cx.weak_entity(), [](Screen& s, gui::Window& w, Screen::Cx& cx) { ... }));
//
// `fn` takes (T&, Window&, Context<T>&), or (T&, Context<T>&) when it needs
// no window; what the event carries before the window is not passed on.

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "runtime/app.h"

namespace gui {

class Window;

template <class T, class F>
auto on_entity(runtime::WeakEntity<T> weak, F fn) {
    return [weak = std::move(weak), fn = std::move(fn)](auto&&... args) {
        constexpr std::size_t count = sizeof...(args);
        static_assert(count >= 2, "the callback ends in the window and the application");
        auto all = std::forward_as_tuple(args...);
        Window& window = std::get<count - 2>(all);
        runtime::App& app = std::get<count - 1>(all);
        weak.update_if_live(app, [&](T& value, runtime::Context<T>& cx) {
            if constexpr (std::is_invocable_v<const F&, T&, Window&, runtime::Context<T>&>)
                fn(value, window, cx);
            else
                fn(value, cx);
        });
    };
}

}  // namespace gui
