#pragma once

// A patch file as a long list of cards, one for each file it changes (a
// file of many hunks spread over several list items that join into one
// card): the file's icon, name and change counts, "Binary file" where it
// is one, and its hunks as every diff of the program draws them. The text
// is read in the background; a new reading replaces only the items that
// changed, so a reload keeps the scroll position.

#include <memory>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/list/list_state.h"
#include "gui/window.h"
#include "kit/diff/patch_sections.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace documents {

// The sections of a patch text; none when it names no file.
std::vector<kit::PatchSection> read_patch_sections(std::string_view text);

class DiffPreview {
public:
    using Cx = runtime::Context<DiffPreview>;

    explicit DiffPreview(Cx& cx);

    void load(std::shared_ptr<const std::string> text, Cx& cx);
    // Still reading the text it was given in the background.
    bool loading() const { return m_task.is_pending(); }
    // Replaces the sections, splicing only the changed middle of the list.
    void set_sections(std::vector<kit::PatchSection> sections, Cx& cx);

    const std::vector<kit::PatchSection>& sections() const { return m_sections; }
    bool loaded() const { return m_loaded; }
    const gui::ListState& list() const { return m_list; }

    gui::Element render(gui::Window& window, Cx& cx);
    gui::Element render_section(std::size_t index, gui::Window& window, runtime::App& app) const;

private:
    std::vector<kit::PatchSection> m_sections;
    runtime::Task<void> m_task;
    gui::ListState m_list;
    bool m_loaded = false;
};

}  // namespace documents
