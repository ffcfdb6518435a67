/*
 * Draws the stash view's model as a virtual list and sends clicks and typing back to the model.
 * Subscriptions made on creation carry row splices into the list state and ask for a redraw when
 * the stash view or the repository changes. The list then draws each row by its place in the
 * model's rows. An open diff is cut into sections in the background, and their count goes back to
 * the model. The model's generation number ties sections to their diff, so a cut made for an
 * earlier diff is never drawn under a later one.
 */
#include "repo_views/stash_page.h"

#include <fmt/format.h>

#include "gui/list_element.h"
#include "kit/button.h"
#include "kit/label.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "repo_views/busy.h"
#include "repo_views/diff_list_item.h"
#include "ui/time_labels.h"

namespace repo_views {

using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::WeakEntity;
using Kind = repo::StashRow::Kind;

namespace {

// The caller derives both busy and label from the repository's one busy value, so the button is
// disabled exactly while there is a label to show.
gui::Element header_row(gui::Window& window, const StashPage& page, const WeakEntity<repo::StashView>& stash, bool busy,
                        const std::optional<std::string>& label) {
    // The click comes after this function has returned, so the input is captured by value and not
    // through the page reference. Its text is written to the model right before saving, so the
    // stash gets what the field shows at that moment.
    auto save = [stash, input = page.description](const gui::ClickEvent&, gui::Window&, App& app) {
        stash.update_if_live(app, [&](repo::StashView& s, auto& cx) {
            s.description = input.text();
            s.save(cx);
        });
    };
    return gui::div()
        .id("stash-header")
        .flex_col()
        .gap(gui::rem(0.375))
        .p(gui::rem(0.5))
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.375))
                   .child(gui::div()
                              .flex_1()
                              .min_w(gui::px(0))
                              .child(kit::text_field(window, "stash-description", page.description).small()))
                   .child(kit::button(window, "stash-save")
                              .label("Stash changes")
                              .icon("icons/inbox.svg")
                              .small()
                              .tooltip("Put every change aside, new files too")
                              .disabled(busy)
                              .on_click(std::move(save))))
        .child(busy_line(window, "stash-busy", label));
}

// The place is a position in the model's list, while the entry's index is the number the actions
// use. Callbacks capture the index by value, because the list and its entries may have changed by
// the time of a click.
gui::Element stash_row(gui::Window& window, App& app, const repo::StashView& model,
                       const WeakEntity<repo::StashView>& stash, std::size_t place, bool busy) {
    const git::StashEntry& entry = model.stashes[place];
    // The open index counts only while there is an open diff.
    const bool open = model.open_diff && model.open_index == entry.index;
    // Index 2 gives the id "stash-entry-2" and the label "stash@{2}"; doubled braces in the format
    // string print single ones.
    const std::uint64_t index = entry.index;
    // This helper may capture by reference because it is used only within this call; the click
    // handler inside outlives it and so captures by value.
    auto action_button = [&](std::string id, std::string label, repo::StashAction action) {
        kit::Button button = kit::button(window, std::move(id));
        button.label(std::move(label))
            .ghost()
            .xsmall()
            .disabled(busy)
            .on_click([stash, index, action](const gui::ClickEvent&, gui::Window& w, App& app) {
                // The row under the button opens and closes the stash.
                w.stop_propagation();
                stash.update_if_live(app, [&](repo::StashView& s, auto& cx) { s.run_stash_action(cx, index, action); });
            });
        return button;
    };
    const QColor muted = kit::color(app, "muted.foreground");
    const gui::Length radius = gui::rem(0.375);
    // An open stash has square lower corners, so that its card runs on into the rows of its diff
    // below.
    const gui::Length lower = open ? gui::px(0) : radius;
    return gui::div()
        .id(fmt::format("stash-entry-{}", index))
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .px(gui::rem(0.5))
        .py(gui::rem(0.375))
        .border(1)
        .border_color(kit::color(app, "border"))
        .rounded_corners({.top_left = radius, .top_right = radius, .bottom_right = lower, .bottom_left = lower})
        .cursor_pointer()
        .hover(gui::PaintStyle{}.bg(kit::color(app, "list.hover.background")))
        .on_click([stash, index](const gui::ClickEvent&, gui::Window&, App& app) {
            stash.update_if_live(app, [&](repo::StashView& s, auto& cx) { s.toggle_stash(cx, index); });
        })
        .child(gui::svg(open ? "icons/chevron-down.svg" : "icons/chevron-right.svg")
                   .size(gui::rem(0.875))
                   .flex_none()
                   .text_color(muted))
        .child(gui::div()
                   .flex_col()
                   .flex_1()
                   .min_w(gui::px(0))
                   .child(gui::div().id("stash-message").truncate().text_sm().child(entry.message))
                   .child(gui::div()
                              .id("stash-name")
                              .truncate()
                              .text_xs()
                              .text_color(muted)
                              .child(fmt::format("stash@{{{}}} \u00b7 {}", index,
                                                 ui::relative_time_label(app.clock(), entry.time)))))
        .child(action_button("stash-apply", "Apply", repo::StashAction::Apply))
        .child(action_button("stash-pop", "Pop", repo::StashAction::Pop))
        .child(action_button("stash-drop", "Drop", repo::StashAction::Drop));
}

}  // namespace

// The list starts with one item per model row, and the splice subscription made here keeps the two
// counts equal from then on. The input likewise starts with the description the model already
// holds, so a new page does not lose it.
Entity<StashPage> StashPage::create(App& app, Entity<repo::StashView> stash) {
    return app.new_entity<StashPage>([&](Context<StashPage>& cx) {
        const repo::StashView& model = stash.read(app);
        StashPage page{.stash = stash,
                       .description = gui::TextInput({.placeholder = "Describe the stash (optional)"}),
                       .list = gui::ListState(model.rows.size(), {.estimated_item_height = 36}),
                       .splices = {},
                       .stash_observation = {},
                       .repo_observation = {},
                       .sections = {},
                       .sections_of = 0,
                       .sections_task = {}};
        page.description.model().set_text(model.description);
        page.description.on_event(
            [weak = stash.downgrade()](gui::TextInputEvent event, const std::string& text, gui::Window&, App& app) {
                if (event != gui::TextInputEvent::Changed) return;
                weak.update_if_live(app, [&](repo::StashView& s, auto&) { s.description = text; });
            });
        page.splices = cx.template subscribe<repo::RowsSpliced>(
            stash, [](StashPage& self, const repo::RowsSpliced& splice, Context<StashPage>& cx) {
                // The range is half open: a splice with start 3, removed 2 and inserted 5 replaces
                // rows 3 and 4 with five new ones.
                self.list.splice({splice.start, splice.start + splice.removed}, splice.inserted);
                cx.notify();
            });
        page.stash_observation = cx.observe(stash, [](StashPage& self, Context<StashPage>& cx) {
            // Saving empties the description in the model; the input follows.
            const std::string& text = self.stash.read(cx.app()).description;
            // Typing has already written the same text to the model, so the two differ only when
            // the model changed it. Setting it without the check would rewrite the field on every
            // change of the model.
            if (self.description.text() != text) self.description.model().set_text(text);
            // Runs on every change of the model; the checks at its top make repeated calls for one
            // diff harmless.
            self.cut_open_diff(cx);
            cx.notify();
        });
        // Rows read the busy state from the repository and not from the stash view, so its changes
        // need a redraw of their own.
        page.repo_observation = cx.observe(model.repo, [](StashPage&, Context<StashPage>& cx) { cx.notify(); });
        return page;
    });
}

// Starts a cut only when a diff is open, the model has no items for it yet and none was started
// for this generation.
void StashPage::cut_open_diff(Context<StashPage>& cx) {
    const repo::StashView& model = stash.read(cx.app());
    if (!model.open_diff || model.open_items || sections_of == model.open_generation) return;
    // Marked before the work starts, so a change of the model during the cut returns early above
    // instead of starting a second one. The old sections go at once, so rows drawn meanwhile
    // cannot show another diff's items.
    sections_of = model.open_generation;
    sections.reset();
    // The generation and the files are captured by value, since the model may move on to another
    // diff while the task runs.
    sections_task = cx.spawn([generation = model.open_generation, files = *model.open_diff](
                                 WeakEntity<StashPage> weak, App& a) -> runtime::Task<void> {
        // Named first: g++ 12 destroys a capturing lambda made inside a
        // co_await expression twice.
        auto cutting = a.background().spawn(
            [files] { return std::make_shared<const std::vector<kit::PatchSection>>(kit::patch_sections(files)); });
        std::shared_ptr<const std::vector<kit::PatchSection>> cut = co_await std::move(cutting);
        (void)weak.update(a, [&](StashPage& page, Context<StashPage>& pcx) {
            // Drops a result that comes too late: if generation 4 is still being cut when 5 is
            // opened, sections_of is 5 by the time the cut of 4 arrives.
            if (page.sections_of != generation) return;
            // Counted before the move below, which leaves the pointer null.
            const std::size_t count = cut->size();
            page.sections = std::move(cut);
            // The sections are stored before the model hears their count, so item rows drawn in
            // response find them. The generation goes along to tell the model which diff the count
            // is for.
            page.stash.update(pcx.app(), [&](repo::StashView& s, Context<repo::StashView>& scx) {
                s.set_open_items(scx, generation, count);
            });
        });
    });
}

// The list asks for rows through the callback, and each one reads the page and the model afresh,
// so no row content is held here.
gui::Element StashPage::render(gui::Window&, Context<StashPage>& cx) {
    Entity<StashPage> self = cx.entity();
    return gui::div()
        .id("stash-page")
        .flex_col()
        .size_full()
        .child(gui::list(list, [self](std::size_t row, gui::Window& window,
                                      App& app) { return render_stash_row(window, app, self, row); })
                   .id("stash-list")
                   .flex_1());
}

gui::Element render_stash_row(gui::Window& window, App& app, const Entity<StashPage>& page, std::size_t row) {
    const StashPage& state = page.read(app);
    const repo::StashView& model = state.stash.read(app);
    // A row past the model's end draws as an empty element instead of indexing out of range.
    if (row >= model.rows.size()) return gui::div();
    const bool last = row + 1 == model.rows.size();
    // Every row sits inset from the list's sides, with room above the first and below the last.
    gui::Element inset = gui::div()
                             .flex_col()
                             .w_full()
                             .px(gui::rem(0.75))
                             .pt(gui::rem(row == 0 ? 0.75f : 0.0f))
                             .pb(gui::rem(last ? 0.75f : 0.0f));
    const repo::Repo& repo = model.repo.read(app);
    const bool busy = repo.busy.has_value();
    const WeakEntity<repo::StashView> stash = state.stash.downgrade();
    const repo::StashRow& shown = model.rows[row];
    // True when the next row belongs to the same card, as an item or as its end. Checking for the
    // last row first keeps the look ahead within the rows.
    const bool card_goes_on =
        !last && (model.rows[row + 1].kind == Kind::Item || model.rows[row + 1].kind == Kind::End);
    const QColor border = kit::color(app, "border");
    // Sections alone are not enough: they must also have been cut for the diff the model has open
    // now.
    const bool has_items = state.sections && state.sections_of == model.open_generation;
    switch (shown.kind) {
        case Kind::Header:
            // The bottom padding is set again because the inset gives 0 to a row that is not last;
            // here such a row needs a gap of 0.5 before the next.
            return inset.child(header_row(window, state, stash, busy, repo.busy)).pb(gui::rem(last ? 0.75f : 0.5f));
        case Kind::Empty:
            return inset
                .child(gui::div()
                           .id("stash-empty")
                           .text_sm()
                           .text_color(kit::color(app, "muted.foreground"))
                           .child("No stashes. Stashing puts your changes (new files too) aside for later."))
                .pb(gui::rem(last ? 0.75f : 0.5f));
        case Kind::Stash:
            if (shown.number >= model.stashes.size()) break;
            // A closed stash leaves a gap of 0.5 below it. An open one leaves none, so its border
            // meets the side borders of the items; the last row keeps the list's 0.75.
            return inset.child(stash_row(window, app, model, stash, shown.number, busy))
                .pb(gui::rem(last           ? 0.75f
                             : card_goes_on ? 0.0f
                                            : 0.5f));
        case Kind::Item:
            if (!model.open_diff || !has_items) break;
            // Items draw only the sides of the card: the stash row has the top edge and the end
            // row the bottom one. Only item 0 adds room above, which sets the diff off from the
            // stash row.
            return inset.child(gui::div()
                                   .flex_col()
                                   .border_l(1)
                                   .border_r(1)
                                   .border_color(border)
                                   .px(gui::rem(0.5))
                                   .pt(gui::rem(shown.number == 0 ? 0.5f : 0.0f))
                                   .child(render_diff_list_item(*state.sections, "stash", shown.number, window, app)));
        // Closes the card with its bottom edge and round corners. Without items, either because
        // the cut is not done or because it gave none, it adds the 0.5 of room above that item 0
        // would have given.
        case Kind::End: {
            const gui::Length radius = gui::rem(0.375);
            const bool empty = !has_items || state.sections->empty();
            return inset
                .child(gui::div()
                           .id("stash-end")
                           .border_l(1)
                           .border_r(1)
                           .border_b(1)
                           .border_color(border)
                           .rounded_corners({.top_left = gui::px(0),
                                             .top_right = gui::px(0),
                                             .bottom_right = radius,
                                             .bottom_left = radius})
                           .pt(gui::rem(empty ? 0.5f : 0.0f))
                           .pb(gui::rem(0.5)))
                .pb(gui::rem(last ? 0.75f : 0.5f));
        }
    }
    // Reached by the breaks above: a stash number beyond the list, or an item whose sections are
    // not there, draws nothing.
    return gui::div();
}

}  // namespace repo_views
