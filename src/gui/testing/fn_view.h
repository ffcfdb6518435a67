#pragma once

// A view that draws whatever the test (or benchmark) gives it, and counts its
// renders.
//
//   auto view = gui::testing::make_view(app, [](gui::Window&) { return gui::div().id("box"); });
//   gui::testing::TestWindow w(app, view, {200, 100});

#include <functional>
#include <utility>

#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace gui::testing {

struct FnView {
    std::function<Element(Window&)> build;
    int renders = 0;
    Element render(Window& w, runtime::Context<FnView>&) {
        ++renders;
        return build(w);
    }
};

inline runtime::Entity<FnView> make_view(runtime::App& app, std::function<Element(Window&)> build) {
    return app.new_entity<FnView>([build = std::move(build)] { return FnView{build, 0}; });
}

}  // namespace gui::testing
