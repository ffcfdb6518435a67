#pragma once

// The workspace component's one-time start, before the first workspace
// window opens: its keys, the commands that work in every window, the
// sidebar's width and how this copy of the program was installed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "github_view/sidebar.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "workspace/updates/install.h"

namespace workspace {

// How this copy was installed, which decides how it could update itself.
using updates::InstallKind;

// The width of the GitHub view's list column, a global.
using github_view::SidebarWidth;
inline constexpr std::string_view sidebar_width_key = "workspace.sidebar_width";
// The saved width kept within 180 to 520; 248 when there is none, it does
// not read as a number, or it is not above 0.
float read_sidebar_width(const store::StoreHandle& store);

// The installation found at start, a global.
struct Installation {
    InstallKind kind = InstallKind::Unmanaged;
};

// Runs once, after the application state is installed; a second call adds
// nothing twice.
void init_workspace(runtime::App& app);
// The program's own updates and the agents' version check, which reach the
// network: started by the program, not by tests of the windows.
void start_updates(runtime::App& app);

}  // namespace workspace
