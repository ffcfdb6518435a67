#pragma once
// How the window reaches the artifacts' own view, which lives in a
// component above the workspace; without it the place says it is missing.

#include <functional>

#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/hooks.h"

namespace workspace {

struct ArtifactsFront {
    std::function<gui::Element(gui::Window&, runtime::App&)> render;
};
QM_HOOK(workspace, ArtifactsFront);

}  // namespace workspace
