#pragma once

// What the kit's tests share: an application with the built-in themes and
// the applied theme installed, and a view that draws what a test gives it.

#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/theme.h"
#include "runtime/test_app.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace kit::tests {

using gui::testing::FnView;
using gui::testing::make_view;

// The built-in themes with "Modern Dark" (or "Modern Light") applied.
inline void install_themes(runtime::App& app, bool dark = true) {
    theme::Themes::init(app);
    theme::apply_appearance(app, dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light(), dark);
}

inline QColor background_of(const gui::FrameNode& node) {
    return node.style().background ? node.style().background->color : QColor(0, 0, 0, 0);
}

}  // namespace kit::tests
