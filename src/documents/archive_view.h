#pragma once

// The entries of an archive file as a read-only table, listed in the
// background (again on reload) and never extracted.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "documents/archive_listing.h"
#include "gui/element.h"
#include "gui/list/uniform_list.h"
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

    const std::shared_ptr<const ArchiveTable>& table() const { return m_table; }
    const std::optional<std::string>& error() const { return m_error; }

private:
    std::filesystem::path m_path;
    std::shared_ptr<const ArchiveTable> m_table;
    std::optional<std::string> m_error;
    bool m_loaded = false;
    gui::UniformListState m_scroll;
    runtime::Task<void> m_loading;
};

}  // namespace documents
