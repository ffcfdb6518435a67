#pragma once

// A structured document (JSON, JSON Lines, YAML, TOML) as a foldable tree:
// one row per visible node, a toolbar that unfolds or folds everything, and
// a footer that copies the selected node's path or value. Reading and the
// whole-tree foldings run in the background; a click folds or unfolds one
// node in place. A text that no longer reads leaves the tree shown.
//
//   auto tree = app.new_entity<documents::TreePreview>([](auto& cx) {
//       return documents::TreePreview(cx, preview::TreeFormat::Yaml);
//   });
//   tree.update(app, [&](auto& t, auto& cx) { t.set_text(text, cx); });

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/element.h"
#include "gui/list/uniform_list.h"
#include "gui/window.h"
#include "preview/kind.h"
#include "preview/tree.h"
#include "preview/tree_rows.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace documents {

// The reader a preview kind's text goes to.
preview::TreeFormat tree_format_for(preview::PreviewKind kind);

class TreePreview {
public:
    using Cx = runtime::Context<TreePreview>;
    struct Reading {};
    struct Ready {
        std::shared_ptr<const preview::TreeValue> root;
    };
    struct Failed {
        std::string message;
    };
    using State = std::variant<Reading, Ready, Failed>;

    TreePreview(Cx& cx, preview::TreeFormat format);

    // Reads the text in the background; what is shown stays until then.
    void set_text(std::shared_ptr<const std::string> text, Cx& cx);
    // Still reading the text it was given in the background.
    bool loading() const { return m_load_task.is_pending(); }
    // A click on a row: selects it, and folds or unfolds it.
    void toggle(std::size_t index, Cx& cx);
    void set_all_expanded(bool expanded, Cx& cx);
    // The selected node's value as Copy value copies it; empty when none.
    std::string copy_value_text() const;

    const State& state() const { return m_state; }
    const std::vector<preview::tree::TreeRow>& rows() const { return m_rows; }
    const std::optional<std::string>& selected() const { return m_selected; }
    bool truncated() const { return m_truncated; }

    gui::Element render(gui::Window& window, Cx& cx);

private:
    // The set is shared with running jobs; it is copied before a change.
    preview::tree::ExpandedPaths& own_expanded();
    gui::Element row(std::size_t index, gui::Window& window, runtime::App& app) const;

    preview::TreeFormat m_format;
    State m_state;
    std::vector<preview::tree::TreeRow> m_rows;
    std::optional<std::string> m_selected;
    std::shared_ptr<preview::tree::ExpandedPaths> m_expanded;
    bool m_truncated = false;
    gui::UniformListState m_scroll;
    runtime::Task<void> m_load_task;
    runtime::Task<void> m_expand_task;
};

}  // namespace documents
