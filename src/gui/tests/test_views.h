#pragma once

#include <functional>

#include "gui/testing/test_window.h"

namespace gui::tests {

// A view that draws whatever the test gives it and counts its renders.
struct FnView {
    std::function<Element(Window&, runtime::Context<FnView>&)> build;
    int renders = 0;
    Element render(Window& w, runtime::Context<FnView>& cx) {
        ++renders;
        return build(w, cx);
    }
};

inline runtime::Entity<FnView> make_view(runtime::App& app, std::function<Element(Window&)> build) {
    return app.new_entity<FnView>([build = std::move(build)] {
        return FnView{[build](Window& w, runtime::Context<FnView>&) { return build(w); }, 0};
    });
}

}  // namespace gui::tests
