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

namespace workspace {

// How this copy was installed, which decides how it could update itself.
enum class InstallKind : std::uint8_t {
    MacUniversal = 0,
    WindowsSetup = 1,
    WindowsPortable = 2,
    LinuxAppImage = 3,
    LinuxTarball = 4,
    // This copy cannot update itself.
    None = 5,
};
// Looks beside the program: an uninstaller means an installed copy; a
// licence file in a folder that can be written means a portable one.
InstallKind probe_install_kind(const std::optional<std::filesystem::path>& program);

// The width of the GitHub view's list column, a global.
using github_view::SidebarWidth;
inline constexpr std::string_view sidebar_width_key = "workspace.sidebar_width";
// The saved width kept within 180 to 520; 248 when there is none, it does
// not read as a number, or it is not above 0.
float read_sidebar_width(const store::StoreHandle& store);

// The installation found at start, a global.
struct Installation {
    InstallKind kind = InstallKind::None;
};

// Runs once, after the application state is installed; a second call adds
// nothing twice.
void init_workspace(runtime::App& app);

}  // namespace workspace
