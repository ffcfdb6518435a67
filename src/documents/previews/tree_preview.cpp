/*
 * Turns a text into a tree of values on a background task and keeps a flat list of visible rows
 * beside it, which a virtual list draws by index. Tree, unfolded paths and rows have to agree:
 * reading a text and folding everything rebuild the rows whole, while a click splices only the
 * rows below one node. The set of unfolded paths outlives each text, so a reread after an edit
 * keeps the folds. Results come back through a weak handle and are checked against the state of
 * that moment, since clicks go on while a job runs.
 */
#include "documents/previews/tree_preview.h"

#include <fmt/format.h>

#include "documents/previews/preview_message.h"
#include "gui/list_element.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "ui/copy_button.h"

namespace documents {

using preview::TreeKind;
using preview::TreeValue;
using preview::tree::ExpandedPaths;
using preview::tree::TreeRow;
using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = TreePreview::Cx;

namespace {

// What the background read hands back. A null root means the text did not read, and then only the
// error is filled in.
struct ReadResult {
    std::shared_ptr<const TreeValue> root;
    std::shared_ptr<ExpandedPaths> expanded;
    std::vector<TreeRow> rows;
    std::string error;
};

// The node of the row at `index`, found from the rows' depths alone.
const TreeValue* node_of_row(const TreeValue& root, const std::vector<TreeRow>& rows, std::size_t index) {
    // Climbs from the row to the root, noting at each level how many siblings stand above it, then
    // walks the tree down by those positions. With row depths 0 1 2 1 2 2 and index 5, one row of
    // depth 2 stands before the parent at row 3, and one of depth 1 before the root, so the node
    // is items[1] of the root's items[1]. The first row must have depth 0, or the climb has no
    // end.
    std::vector<std::size_t> positions;
    std::size_t at = index;
    while (rows[at].depth > 0) {
        const std::uint32_t depth = rows[at].depth;
        std::size_t position = 0;
        std::size_t above = at;
        while (above > 0) {
            --above;
            if (rows[above].depth < depth) break;
            // Deeper rows belong to an earlier sibling's subtree and are passed over without
            // counting.
            if (rows[above].depth == depth) ++position;
        }
        positions.push_back(position);
        at = above;
    }
    const TreeValue* node = &root;
    // The positions were gathered from the leaf upwards, so they are read backwards to go down
    // from the root.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        // Rows that do not match the tree give null here instead of an index past the items.
        if ((node->kind != TreeKind::Array && node->kind != TreeKind::Object) || *it >= node->items.size())
            return nullptr;
        node = &node->items[*it];
    }
    return node;
}

}  // namespace

preview::TreeFormat tree_format_for(preview::PreviewKind kind) {
    switch (kind.kind) {
        case preview::Kind::JsonLines:
            return preview::TreeFormat::JsonLines;
        case preview::Kind::Yaml:
            return preview::TreeFormat::Yaml;
        case preview::Kind::Toml:
            return preview::TreeFormat::Toml;
        // Every kind not named above is read as JSON.
        default:
            return preview::TreeFormat::Json;
    }
}

TreePreview::TreePreview(Cx&, preview::TreeFormat format) : m_format(format) {}

void TreePreview::set_text(std::shared_ptr<const std::string> text, Cx& cx) {
    // A null text is ignored and leaves the shown tree as it is.
    if (!text) return;
    // The task holds a share of the unfolded set, which makes own_expanded copy it before a click
    // changes it, so the job reads a set that stays still. Keeping the task in m_load_task is also
    // what loading() looks at.
    m_load_task = cx.spawn([text = std::move(text), format = m_format, expanded = m_expanded](
                               WeakEntity<TreePreview> weak, App& app) -> Task<void> {
        auto job = app.background().spawn([text, format, expanded] {
            ReadResult out;
            auto read = preview::read_tree(*text, format);
            if (!read) {
                out.error = read.error().message();
                return out;
            }
            out.root = std::make_shared<const TreeValue>(std::move(*read));
            // Only a read started before there was a set works out the default folds; later ones
            // reuse the set they were given.
            out.expanded =
                expanded ? expanded : std::make_shared<ExpandedPaths>(preview::tree::default_expanded(*out.root));
            out.rows = preview::tree::rows_of(*out.root, *out.expanded);
            return out;
        });
        ReadResult result = co_await std::move(job);
        weak.update_if_live(app, [&](TreePreview& v, Cx& cx) {
            // A failed read replaces the first wait or an earlier failure, but never a tree: while
            // someone types through a broken state, the last tree that read stays up.
            if (!result.root) {
                if (!std::holds_alternative<Ready>(v.m_state)) v.m_state = Failed{std::move(result.error)};
                cx.notify();
                return;
            }
            if (!v.m_expanded) v.m_expanded = result.expanded;
            // The selection is a path, so it survives a new text as long as that path still leads
            // to a node; otherwise the footer goes with it.
            if (v.m_selected && !preview::tree::find_path(*result.root, *v.m_selected)) v.m_selected.reset();
            // Each read makes a new root object, and set_all_expanded relies on that to notice
            // that its tree was replaced.
            v.m_state = Ready{result.root};
            // A fold made while the job ran copied the set; its rows are
            // made again from the current one.
            v.m_rows = v.m_expanded == result.expanded ? std::move(result.rows)
                                                       : preview::tree::rows_of(*result.root, *v.m_expanded);
            cx.notify();
        });
    });
}

// Needs a set to exist already. A count above one means a job or its result still shares the set,
// so the change goes to a fresh copy and m_expanded moves on to it; the changed pointer is how
// set_text learns of the fold.
ExpandedPaths& TreePreview::own_expanded() {
    if (m_expanded.use_count() > 1) m_expanded = std::make_shared<ExpandedPaths>(*m_expanded);
    return *m_expanded;
}

// Changes only the slice of rows under the clicked one. The set and the row's flag have to change
// along with it, because later rebuilds start from the set and the chevron from the flag.
void TreePreview::toggle(std::size_t index, Cx& cx) {
    if (index >= m_rows.size()) return;
    TreeRow& row = m_rows[index];
    m_selected = row.path;
    const auto* ready = std::get_if<Ready>(&m_state);
    if (row.expandable && ready && m_expanded) {
        ExpandedPaths& expanded = own_expanded();
        const std::uint32_t depth = row.depth;
        std::vector<TreeRow> added;
        if (row.expanded) {
            // Only this node's path leaves the set. The paths of unfolded nodes below it stay, so
            // their state is still there when it is opened again.
            expanded.erase(row.path);
        } else {
            expanded.insert(row.path);
            // The node is looked up while m_rows is still untouched, since its position is counted
            // from the rows above it.
            if (const TreeValue* node = node_of_row(*ready->root, m_rows, index))
                preview::tree::child_rows(*node, row.path, depth, expanded, added);
        }
        m_rows[index].expanded = !m_rows[index].expanded;
        // The subtree is the run of deeper rows that follows. With depths 0 1 2 3 1 and index 1,
        // end stops at 4 and rows 2 and 3 go. When unfolding, the next row is not deeper, so
        // nothing is erased and the new rows go in right after the clicked one.
        std::size_t end = index + 1;
        while (end < m_rows.size() && m_rows[end].depth > depth) ++end;
        m_rows.erase(m_rows.begin() + std::ptrdiff_t(index + 1), m_rows.begin() + std::ptrdiff_t(end));
        m_rows.insert(m_rows.begin() + std::ptrdiff_t(index + 1), std::make_move_iterator(added.begin()),
                      std::make_move_iterator(added.end()));
        // The note about stopping early described the last whole-tree unfolding, which no longer
        // matches the rows after a single fold.
        m_truncated = false;
    }
    // A row without children still needs a redraw, as the selection has moved to it.
    cx.notify();
}

void TreePreview::set_all_expanded(bool expand, Cx& cx) {
    const auto* ready = std::get_if<Ready>(&m_state);
    // There is nothing to fold until a text has been read.
    if (!ready) return;
    struct Expanded {
        std::shared_ptr<ExpandedPaths> paths;
        std::vector<TreeRow> rows;
        bool stopped_early = false;
    };
    // The captured root keeps the tree alive for the job even if a new text replaces it meanwhile.
    m_expand_task = cx.spawn([root = ready->root, expand](WeakEntity<TreePreview> weak, App& app) -> Task<void> {
        auto job = app.background().spawn([root, expand] {
            Expanded out;
            if (expand) {
                auto collected = preview::tree::collect_expanded(*root);
                out.paths = std::make_shared<ExpandedPaths>(std::move(collected.paths));
                // The collecting can stop before it has every path; the flag travels on to the
                // toolbar, which then says so.
                out.stopped_early = collected.stopped_early;
            } else {
                // Collapsing keeps the root's own path in the set instead of emptying it.
                out.paths = std::make_shared<ExpandedPaths>(ExpandedPaths{std::string(preview::tree::root_path)});
            }
            out.rows = preview::tree::rows_of(*root, *out.paths);
            return out;
        });
        Expanded result = co_await std::move(job);
        weak.update_if_live(app, [&](TreePreview& v, Cx& cx) {
            const auto* now = std::get_if<Ready>(&v.m_state);
            // Compares the objects, not their contents: the rows were made for one particular
            // tree, so the result is dropped if another was read in the meantime.
            if (!now || now->root != root) return;
            // The set is replaced by a new one, so a read that is still running finds a different
            // pointer at its end and makes its rows again from this one.
            v.m_expanded = std::move(result.paths);
            v.m_rows = std::move(result.rows);
            v.m_truncated = result.stopped_early;
            cx.notify();
        });
    });
}

std::string TreePreview::copy_value_text() const {
    const auto* ready = std::get_if<Ready>(&m_state);
    if (!ready || !m_selected) return {};
    return preview::tree::copy_value_text(*ready->root, *m_selected);
}

gui::Element TreePreview::row(std::size_t index, gui::Window&, App& app) const {
    const TreeRow& r = m_rows[index];
    const auto color = [&](std::string_view key) { return kit::color(app, std::string(key)); };
    // Arrays and objects keep this muted colour; the plain values get one by type below.
    QColor value_color = color("muted.foreground");
    switch (r.kind) {
        case TreeKind::Null:
        case TreeKind::Bool:
            value_color = color("warning.background");
            break;
        case TreeKind::Number:
            value_color = color("info.background");
            break;
        case TreeKind::String:
            value_color = color("success.background");
            break;
        default:
            break;
    }
    // The fixed height matters, as the uniform list takes its rows to be equally tall. The left
    // padding is 8 units plus 16 per level, over 16: depth 2 gives 40 / 16 = 2.5 rem.
    gui::Element e = gui::div()
                         .id(fmt::format("tree-row-{}", index))
                         .flex_row()
                         .items_center()
                         .h(gui::rem(1.375))
                         .pl(gui::rem((16.0f * float(r.depth) + 8.0f) / 16.0f))
                         .pr(gui::rem(0.5))
                         .gap(gui::rem(0.25))
                         .text_size(gui::rem(0.875))
                         .cursor_pointer();
    // Compared by path rather than index, so the highlight stays with its node when folds above
    // shift the rows.
    if (m_selected && *m_selected == r.path) {
        e.bg(color("list.active.background"));
    } else {
        e.hover(gui::PaintStyle().bg(color("list.hover.background")));
    }
    if (r.expandable) {
        e.child(gui::svg(r.expanded ? "icons/chevron-down.svg" : "icons/chevron-right.svg")
                    .size(gui::rem(0.75))
                    .flex_none()
                    .text_color(color("muted.foreground")));
    } else {
        // An empty box as wide as the chevron keeps the texts of one level aligned.
        e.child(gui::div().w(gui::rem(0.75)).flex_none());
    }
    if (r.label) {
        e.child(gui::div().flex_none().text_color(color("foreground")).child(*r.label));
        e.child(gui::div().flex_none().text_color(color("muted.foreground")).child(":"));
    }
    e.child(gui::div().id("tree-row-text").min_w(gui::px(0)).shrink().truncate().text_color(value_color).child(r.text));
    return e;
}

gui::Element TreePreview::render(gui::Window& window, Cx& cx) {
    App& app = cx.app();
    if (std::holds_alternative<Reading>(m_state)) return centered_message(app, "tree-message", "Reading…");
    if (const auto* failed = std::get_if<Failed>(&m_state))
        return centered_message(app, "tree-message", "Not valid: " + failed->message);

    const WeakEntity<TreePreview> self = cx.weak_entity();
    // Wraps an operation into a click handler that holds the view weakly, so a click after the
    // view is gone does nothing.
    const auto on = [self](auto operation) {
        return [self, operation](const gui::ClickEvent&, gui::Window&, App& app) {
            self.update_if_live(app, [&](TreePreview& v, Cx& cx) { operation(v, cx); });
        };
    };
    std::string count = fmt::format("{} rows shown", m_rows.size());
    if (m_truncated) count += " · too many to unfold them all";
    gui::Element toolbar =
        gui::div()
            .id("tree-toolbar")
            .flex_row()
            .flex_none()
            .items_center()
            .h(gui::rem(2))
            .px(gui::rem(0.5))
            .gap(gui::rem(0.25))
            .border_b(1)
            .border_color(kit::color(app, "border"))
            .text_size(gui::rem(0.75))
            .text_color(kit::color(app, "muted.foreground"))
            .child(gui::div().id("tree-count").flex_1().min_w(gui::px(0)).truncate().child(std::move(count)))
            .child(kit::button(window, "tree-expand-all")
                       .label("Expand all")
                       .ghost()
                       .xsmall()
                       .on_click(on([](TreePreview& v, Cx& cx) { v.set_all_expanded(true, cx); })))
            .child(kit::button(window, "tree-collapse-all")
                       .label("Collapse all")
                       .ghost()
                       .xsmall()
                       .on_click(on([](TreePreview& v, Cx& cx) { v.set_all_expanded(false, cx); })));

    gui::Element list =
        gui::uniform_list(m_scroll, m_rows.size(),
                          [self](std::size_t index, gui::Window& w, App& app) {
                              // The list was given a row count when it was built, so the view and
                              // the index are checked again before a row is read; an empty element
                              // stands in otherwise.
                              const auto view = self.upgrade();
                              if (!view || index >= view.read(app).rows().size()) return gui::div();
                              return view.read(app)
                                  .row(index, w, app)
                                  .on_click([self, index](const gui::ClickEvent&, gui::Window&, App& app) {
                                      self.update_if_live(app, [&](TreePreview& v, Cx& cx) { v.toggle(index, cx); });
                                  });
                          })
            .id("data-tree")
            .flex_1()
            .min_h(gui::px(0))
            .py(gui::rem(0.25))
            .font_family(kit::active_theme(app).mono_font_family);

    gui::Element root = gui::div()
                            .id("tree-preview")
                            .flex_col()
                            .size_full()
                            .min_h(gui::px(0))
                            .bg(kit::color(app, "background"))
                            .text_color(kit::color(app, "foreground"))
                            .child(std::move(toolbar))
                            .child(std::move(list));
    if (!m_selected) return root;
    // A copy, because the copy button's callback may run after the selection has changed.
    const std::string path = *m_selected;
    gui::Element footer = gui::div()
                              .id("tree-footer")
                              .flex_row()
                              .flex_none()
                              .items_center()
                              .h(gui::rem(2))
                              .px(gui::rem(0.5))
                              .gap(gui::rem(0.25))
                              .border_t(1)
                              .border_color(kit::color(app, "border"))
                              .text_size(gui::rem(0.75))
                              .child(gui::div()
                                         .id("tree-selected-path")
                                         .flex_1()
                                         .min_w(gui::px(0))
                                         .truncate()
                                         .font_family(kit::active_theme(app).mono_font_family)
                                         .child(path))
                              .child(ui::CopyButton{.size = kit::Size::xsmall(),
                                                    .id = "tree-copy-path",
                                                    .label = "Path",
                                                    .value = [path](gui::Window&, App&) { return path; }}
                                         .render(window, app))
                              .child(ui::CopyButton{
                                  .size = kit::Size::xsmall(),
                                  .id = "tree-copy-value",
                                  .label = "Value",
                                  .value = [self](gui::Window&, App& app) {
                                      // The value is made when the button asks for it, from the
                                      // selection of that moment.
                                      const auto view = self.upgrade();
                                      return view ? view.read(app).copy_value_text() : std::string();
                                  }}.render(window, app));
    return std::move(root).child(std::move(footer));
}

}  // namespace documents
