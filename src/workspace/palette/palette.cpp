/*
 * Shows the catalogue of commands in a picker dialog and runs the entry the user picks.
 * open_palette builds the catalogue once and shares it between the picker's delegate, the choice
 * callback and the dialog's content. Typing reaches search, which filters through the index and
 * replaces the listed groups; Enter reaches confirm, which turns the selected row into catalogue
 * positions and defers the choice. Rows are addressed by their place in the listed groups, so each
 * lookup goes through that list first and then into the catalogue.
 */
#include "workspace/palette/palette.h"

#include <algorithm>

#include "kit/key_hint.h"
#include "kit/theme.h"
#include "workspace/operations/palette_pick.h"
#include "workspace/palette/catalogue.h"
#include "workspace/palette/filter.h"
#include "workspace/root/workspace.h"

namespace workspace::palette {

namespace {

using Choose = std::function<void(std::size_t group, std::size_t entry, gui::Window&, runtime::App&)>;

// The catalogue as the picker's sections: the groups with a listed entry.
class PaletteDelegate final : public kit::PickerDelegate {
public:
    // The members are initialised in the order they are declared: the index reads m_catalogue and
    // the first listing reads m_index, so those fields must keep that order. The blank filter
    // lists every entry before anything is typed.
    PaletteDelegate(SharedCatalogue catalogue, Choose choose)
        : m_catalogue(std::move(catalogue)),
          m_index(std::make_shared<const PaletteIndex>(*m_catalogue)),
          m_listed(m_index->filter("")),
          m_choose(std::move(choose)) {}

    std::size_t row_count() const override {
        std::size_t rows = 0;
        for (const ListedGroup& g : m_listed) rows += g.entries.size();
        return rows;
    }
    std::size_t section_count() const override { return m_listed.size(); }
    std::size_t section_row_count(std::size_t section) const override {
        return section < m_listed.size() ? m_listed[section].entries.size() : 0;
    }
    std::string section_title(std::size_t section) const override {
        return section < m_listed.size() ? std::string((*m_catalogue)[m_listed[section].group].name) : std::string();
    }

    // Everything the coroutine needs is passed as a parameter and so lives in its frame. Captures
    // would belong to the lambda object, which is gone at the end of this statement. The index is
    // shared, so the task doesn't depend on the delegate.
    runtime::Task<void> search(std::string query, runtime::WeakEntity<kit::Picker> picker, runtime::App& app) override {
        return [](std::string query, std::shared_ptr<const PaletteIndex> index, runtime::WeakEntity<kit::Picker> picker,
                  runtime::App& app) -> runtime::Task<void> {
            std::vector<ListedGroup> listed = index->filter(query);
            (void)picker.update(app, [&](kit::Picker& p, runtime::Context<kit::Picker>& cx) {
                // The new list must be in place before results_changed, so that a picker asking
                // for counts and rows gets the new ones.
                p.delegate_as<PaletteDelegate>().m_listed = std::move(listed);
                p.results_changed(cx, true);
            });
            co_return;
        }(std::move(query), m_index, std::move(picker), app);
    }

    std::optional<gui::Element> render_row(const kit::IndexPath& index, gui::Window& window,
                                           runtime::App& app) const override {
        const PaletteEntry* entry = entry_at(index);
        if (!entry) return std::nullopt;
        // Only an entry that stands for an action can have a key hint; for other targets the
        // optional stays empty.
        std::optional<gui::AnyAction> action;
        if (const auto* a = std::get_if<PaletteAction>(&entry->target)) action = a->action;
        return kit::picker_row(window, m_selected == index)
            .child(entry_row(entry->icon, entry->title, action, window, app));
    }

    void select(std::optional<kit::IndexPath> index) override { m_selected = index; }

    void confirm(bool, const kit::PickerPlace& place) override {
        // search replaces the list without touching m_selected, so the selection may point past
        // the end. With row 5 selected and two rows left, entry_at gives null and nothing runs.
        if (!m_selected || !entry_at(*m_selected) || m_chosen) return;
        // A second Enter before the choice ran must not run it twice, nor
        // close what the first one opened.
        m_chosen = true;
        // The positions are taken now, as catalogue positions: a later search could change
        // m_listed before the deferred call runs. The closure holds copies and no pointer to this
        // delegate, and does nothing if the window has gone.
        const std::size_t group = m_listed[m_selected->section].group;
        const std::size_t entry = m_listed[m_selected->section].entries[m_selected->row];
        place.app.defer([choose = m_choose, group, entry, window = place.window.weak_handle()](runtime::App& app) {
            if (auto w = window.lock()) choose(group, entry, **w, app);
        });
    }

    void cancel(const kit::PickerPlace& place) override { place.close_dialog(); }

    std::string empty_text() const override { return "No results found."; }

private:
    // Maps a place on screen to a catalogue entry. If the first listed group is group 3 with
    // entries {0, 4}, section 0 row 1 is entry 4 of group 3. The pointer reaches into the shared
    // catalogue, not into the list.
    const PaletteEntry* entry_at(const kit::IndexPath& index) const {
        if (index.section >= m_listed.size() || index.row >= m_listed[index.section].entries.size()) return nullptr;
        return &(*m_catalogue)[m_listed[index.section].group].entries[m_listed[index.section].entries[index.row]];
    }

    SharedCatalogue m_catalogue;
    std::shared_ptr<const PaletteIndex> m_index;
    std::vector<ListedGroup> m_listed;
    std::optional<kit::IndexPath> m_selected;
    Choose m_choose;
    bool m_chosen = false;
};

}  // namespace

float list_height_limit(gui::Window& window) {
    // With a rem of 16 px, a viewport 800 px high gives min(480, 460) = 460, and one 400 px high
    // gives min(240, 460) = 240.
    return std::min(0.6f * static_cast<float>(window.viewport_size().height()), 28.75f * window.rem_size());
}

void open_palette(Workspace& workspace, gui::Window& window, runtime::Context<Workspace>& cx) {
    runtime::WeakEntity<Workspace> self = cx.weak_entity();
    SharedCatalogue catalogue = std::make_shared<const PaletteCatalogue>(build_catalogue(workspace, cx.app()));
    // Group and entry numbers mean something only in the catalogue the delegate listed, so the
    // callback keeps that same one. The workspace is held weakly, so an open palette does not keep
    // it alive.
    Choose choose = [catalogue, self](std::size_t group, std::size_t entry, gui::Window& w, runtime::App& app) {
        pick_palette_entry(*catalogue, group, entry, self, w, app);
    };
    auto state = std::make_shared<const CommandPalette>(CommandPalette{
        .catalogue = catalogue,
        .workspace = self,
        .picker = kit::Picker::create(cx.app(), std::make_unique<PaletteDelegate>(catalogue, std::move(choose)),
                                      kit::PickerOptions{.placeholder = std::string(placeholder),
                                                         .max_list_height = &list_height_limit,
                                                         .escape_clears_query = true,
                                                         .flush = true})});
    kit::open_picker_dialog(
        window, state->picker,
        kit::PickerDialog{
            .id = std::string(dialog_id),
            .content = [state](gui::Window& w, runtime::App& app) { return palette_content(*state, w, app); },
            .own_size = true,
            .near_top = true});
}

gui::Element palette_content(const CommandPalette& palette, gui::Window& window, runtime::App&) {
    // With a rem of 16 px, a 1200 px window gives min(1168, 680) = 680 and a 500 px one min(468,
    // 680) = 468.
    const float width = std::min(static_cast<float>(window.viewport_size().width()) - 32.0f, 42.5f * window.rem_size());
    return kit::picker_frame(window, palette.picker, kit::PickerFrame{.width = gui::px(width)});
}

gui::Element entry_row(std::string_view icon, const std::string& title, const std::optional<gui::AnyAction>& action,
                       gui::Window& window, runtime::App& app) {
    // The title takes the free width; its minimum of 0 lets it shrink below its text, which
    // truncate needs in order to cut it. The icon does not shrink.
    gui::Element row = gui::div()
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.5))
                           .w_full()
                           .child(gui::svg(QString::fromUtf8(icon.data(), static_cast<qsizetype>(icon.size())))
                                      .size(gui::rem(1))
                                      .flex_none()
                                      .text_color(kit::color(app, "muted.foreground")))
                           .child(gui::div().flex_1().min_w(gui::px(0)).truncate().child(title));
    if (action) {
        if (auto hint = kit::action_key_hint(window, *action, key_context)) row.child(std::move(*hint));
    }
    return row;
}

}  // namespace workspace::palette
