#pragma once

// The entries of an archive file in the table grid, listed in the
// background (again on reload) and never extracted.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "documents/viewers/archive_listing.h"
#include "documents/viewers/table_grid.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace documents {

class ArchiveView {
public:
    using Cx = runtime::Context<ArchiveView>;

    ArchiveView(Cx& cx, std::filesystem::path path);
    gui::Element render(gui::Window& window, Cx& cx);
    void load(Cx& cx);

    const runtime::Entity<TableGrid>& grid() const { return m_grid; }
    const std::optional<std::string>& error() const { return m_error; }
    // A listing has come back (the entries, or why there are none).
    bool listed() const { return m_loaded; }

private:
    std::filesystem::path m_path;
    runtime::Entity<TableGrid> m_grid;
    std::optional<std::string> m_error;
    bool m_loaded = false;
    runtime::Task<void> m_loading;
};

}  // namespace documents
