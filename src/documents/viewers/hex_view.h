#pragma once

// A file that is not text and has no preview of its own, shown as a hex
// dump of its first 32 MiB: read in the background (again on reload, the old
// rows staying until the new ones are in), a header that names the kind from
// the leading bytes, and rows of 16 bytes built only while in view.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "gui/element.h"
#include "gui/list/uniform_list.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace documents {

struct HexHead {
    std::shared_ptr<const std::string> bytes;
    // As the file system told it before the read.
    std::uint64_t file_size = 0;
};
// The file's first bytes, at most the hex dump's limit; all or nothing.
[[nodiscard]] base::Result<HexHead> read_hex_head(const std::filesystem::path& path);

class HexView {
public:
    using Cx = runtime::Context<HexView>;

    HexView(Cx& cx, std::filesystem::path path);
    gui::Element render(gui::Window& window, Cx& cx);
    void load(Cx& cx);

    const std::optional<HexHead>& head() const { return m_head; }
    const std::optional<std::string>& failure() const { return m_failure; }

private:
    std::filesystem::path m_path;
    std::optional<HexHead> m_head;
    std::optional<std::string> m_failure;
    gui::UniformListState m_scroll;
    gui::ScrollHandle m_across;
    runtime::Task<void> m_loading;
};

}  // namespace documents
