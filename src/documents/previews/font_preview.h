#pragma once

// A font file shown in its own face: its family name, a line of its facts,
// a pangram at six sizes and every printable ASCII character. The file is
// read and its tables parsed in the background; its bytes then join the
// program's text system for the rest of the run, unless a family of that
// name is already there.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "gui/element.h"
#include "gui/window.h"
#include "preview/font.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace documents {

inline constexpr std::string_view font_pangram = "The quick brown fox jumps over the lazy dog";
inline constexpr std::string_view font_characters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 !?&@#%*()[]{}<>/\\|+-=_~\"'.,:;";

class FontPreview {
public:
    using Cx = runtime::Context<FontPreview>;

    FontPreview(Cx& cx, std::filesystem::path path);
    gui::Element render(gui::Window& window, Cx& cx);
    void load(Cx& cx);

    const std::optional<preview::FontFacts>& facts() const { return m_facts; }
    const std::optional<std::string>& failure() const { return m_failure; }
    std::uint64_t file_size() const { return m_size; }

private:
    std::filesystem::path m_path;
    std::optional<preview::FontFacts> m_facts;
    std::optional<std::string> m_failure;
    std::uint64_t m_size = 0;
    runtime::Task<void> m_loading;
};

}  // namespace documents
