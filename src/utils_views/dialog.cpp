/*
 * Opens the utilities dialog, draws its list beside the page of the current tool, and switches
 * between tools. Opening, a click on a row, Enter in the search box and a page's suggestion all
 * pass through show_utility, which sets the current index, builds the page if it has none yet,
 * stores the choice and asks for a redraw. Moving the focus is a separate step after it, because
 * focus_current_tool looks up whichever page is current by then. The view's own handlers reach it
 * through a weak handle, and indexes are positions in utilities(), not in the filtered list.
 */
#include "utils_views/dialog.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "gui/input.h"
#include "kit/dialog.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "utils/catalogue.h"
#include "utils_views/pages.h"

namespace utils {

namespace {

// Which utility was open last is only a memory for the next opening: nobody
// waits for it, and a later choice replaces one still to be retried.
void remember(runtime::App& app, const store::StoreHandle& store, std::string_view id) {
    // The id is copied into the job, which may run after this call has returned. It is stored as a
    // JSON string, the only form first_utility accepts back.
    store::write_latest_in_background(app, store, std::string(last_utility_key), "remembering the utility",
                                      [id = std::string(id)](const store::StoreHandle& s) {
                                          return store::set_setting(s, last_utility_key, base::Json(id));
                                      });
}

// The click handler keeps the index in utilities(), not the row's place on screen, so a row still
// opens its own tool when the search has narrowed the list.
gui::Element list_row(gui::Window& window, runtime::App& app, const runtime::WeakEntity<UtilitiesView>& self,
                      std::size_t index, bool current) {
    const UtilityEntry& row = utilities()[index];
    gui::Element element = gui::div()
                               .id(fmt::format("utility-{}", row.id))
                               .flex_row()
                               .items_center()
                               .gap(gui::rem(0.5f))
                               .py(gui::rem(0.25f))
                               .px(gui::rem(0.5f))
                               .rounded(gui::px(kit::active_theme(app).radius))
                               .text_size(gui::rem(0.875f))
                               .cursor_pointer()
                               .selected(current)
                               .child(gui::svg(QString::fromUtf8(utility_icon(row.id)))
                                          .flex_none()
                                          .size(gui::rem(1))
                                          .text_color(kit::color(app, current ? "foreground" : "muted.foreground")))
                               .child(gui::div().grow().min_w(gui::px(0)).truncate().child(std::string(row.name)))
                               .on_click([self, index](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                                   select_utility(self, index, w, a);
                               });
    (void)window;
    if (current)
        element.bg(kit::color(app, "list.active.background")).font_weight(500);
    else
        element.hover(gui::paint().bg(kit::color(app, "list.hover.background")));
    return element;
}

}  // namespace

UtilitiesView::UtilitiesView(store::StoreHandle store, runtime::WeakEntity<UtilitiesView> self)
    : search(gui::TextInputOptions{.placeholder = "Find a utility…"}), store(std::move(store)), self(std::move(self)) {}

gui::Element UtilitiesView::render(gui::Window& window, runtime::Context<UtilitiesView>& cx) {
    runtime::App& app = cx.app();
    const QSizeF size = dialog_size(window);
    gui::Element list = gui::div().id("utilities-list").flex_col().grow().min_h(gui::px(0)).overflow_y_scroll();
    const std::vector<std::size_t> matches = matching_utilities(search.text());
    std::string_view group;
    for (std::size_t index : matches) {
        const UtilityEntry& row = utilities()[index];
        // A heading is drawn whenever the group differs from that of the row before, so matches
        // from groups A, A and B get two headings. This counts on the matches of one group
        // standing together; a group coming up again later would get a second heading, with its
        // own id because ids use the index.
        if (row.group != group) {
            group = row.group;
            list.child(gui::div()
                           .id(fmt::format("utilities-group-{}", index))
                           .pt(gui::rem(0.5f))
                           .px(gui::rem(0.5f))
                           .pb(gui::rem(0.125f))
                           .text_size(gui::rem(0.75f))
                           .text_color(kit::color(app, "muted.foreground"))
                           .child(std::string(group)));
        }
        // The current tool may be missing from the matches; then no row is marked, while its page
        // stays on the right.
        list.child(list_row(window, app, self, index, index == current));
    }
    if (matches.empty())
        list.child(gui::div()
                       .id("utilities-none")
                       .p(gui::rem(0.5f))
                       .text_size(gui::rem(0.75f))
                       .text_color(kit::color(app, "muted.foreground"))
                       .child("No utility of that name."));
    gui::Element column = gui::div()
                              .flex_col()
                              .flex_none()
                              .w(gui::rem(12.25f))
                              .h_full()
                              .gap(gui::rem(0.25f))
                              .pr(gui::rem(0.75f))
                              .border_r(1)
                              .border_color(kit::color(app, "border"))
                              .child(gui::div()
                                         .id("utilities-search")
                                         .child(kit::text_field(window, "utilities-search-field", search)
                                                    .small()
                                                    .prefix_icon("icons/search.svg")))
                              .child(std::move(list));
    gui::Element page = gui::div()
                            .id("utilities-page")
                            .flex_col()
                            .grow()
                            .min_w(gui::px(0))
                            .h_full()
                            .min_h(gui::px(0))
                            .overflow_y_scroll();
    // Looks the page up without building it: make_utilities_view has called show_utility before
    // the first draw. A missing page would leave the pane empty.
    if (auto found = pages.find(std::string(utilities()[current].id)); found != pages.end())
        page.child(found->second.view());
    return gui::div()
        .id("utilities")
        // Enter belongs to the inputs of the pages: closing the dialog would
        // drop what they hold.
        .on_action<gui::Enter>([](const gui::Enter&, gui::Window&, runtime::App&) {})
        .flex_row()
        .items_start()
        .gap(gui::rem(1))
        .w_full()
        .h(gui::px(std::max(static_cast<float>(size.height()), 0.0f)))
        .child(std::move(column))
        .child(std::move(page));
}

// A given but unknown id opens the first tool without trying the remembered one. A setting that is
// absent, does not parse or is not a JSON string is passed over without an error.
std::size_t first_utility(const std::optional<std::string>& id, const store::StoreHandle& store) {
    std::string wanted;
    if (id) {
        wanted = *id;
    } else if (auto stored = store::get_setting(store, last_utility_key)) {
        if (auto json = base::parse_json(*stored); json && json->is_string()) wanted = json->get<std::string>();
    }
    return utility_index(wanted).value_or(0);
}

runtime::Entity<UtilitiesView> make_utilities_view(const std::optional<std::string>& id, store::StoreHandle store,
                                                   gui::Window& window, runtime::App& app) {
    // Has to come before the lambda below, which moves `store` into the view.
    const std::size_t index = first_utility(id, store);
    return app.new_entity<UtilitiesView>([&](runtime::Context<UtilitiesView>& cx) {
        UtilitiesView view(std::move(store), cx.weak_entity());
        view.search.on_event(
            [self = cx.weak_entity()](gui::TextInputEvent event, const std::string&, gui::Window& w, runtime::App& a) {
                // The search losing the focus is heard while the view moves it.
                if (event != gui::TextInputEvent::Changed && event != gui::TextInputEvent::Submitted) return;
                (void)self.update(a, [&](UtilitiesView& v, runtime::Context<UtilitiesView>& vcx) {
                    if (event == gui::TextInputEvent::Changed) {
                        vcx.notify();
                    } else if (event == gui::TextInputEvent::Submitted) {
                        // Enter takes the first match, and without one the typed text stays. The
                        // matches are worked out before the box is cleared, since they depend on
                        // its text; the focus goes last, to the page show_utility has just made
                        // current.
                        const std::vector<std::size_t> matches = matching_utilities(v.search.text());
                        if (matches.empty()) return;
                        show_utility(v, matches.front(), w, vcx);
                        v.search.model().set_text("");
                        focus_current_tool(v, w, a);
                    }
                });
            });
        // Runs on the local view before it becomes the entity's value, so nothing a page keeps may
        // point at `view`; the context made for the page takes the weak handle instead.
        show_utility(view, index, window, cx);
        return view;
    });
}

runtime::Entity<UtilitiesView> open_utilities_dialog(const std::optional<std::string>& id, store::StoreHandle store,
                                                     gui::Window& window, runtime::App& app) {
    // The dialog's body captures this handle by value, not a weak one, so the view lives at least
    // as long as that body.
    runtime::Entity<UtilitiesView> view = make_utilities_view(id, std::move(store), window, app);
    (void)kit::open_dialog(
        window, kit::Dialog{.id = "utilities-dialog",
                            .title = "Utilities",
                            .body = [view](gui::Window&, runtime::App&) { return gui::view(view); },
                            .fit_width =
                                [](const gui::Window& w) {
                                    return gui::px(std::max(static_cast<float>(dialog_size(w).width()), 0.0f));
                                }});
    view.update(app, [&](UtilitiesView& v) { focus_current_tool(v, window, app); });
    return view;
}

void show_utility(UtilitiesView& view, std::size_t index, gui::Window& window, runtime::Context<UtilitiesView>& cx) {
    // An index past the list shows the last tool: with 26 tools, 40 becomes 25.
    view.current = std::min(index, utility_count - 1);
    const std::string_view id = utilities()[view.current].id;
    // Checked first because the argument of emplace would build a new page even when the id is
    // taken. A page found here is reused with the state it holds.
    if (!view.pages.contains(std::string(id))) {
        // The page sits in the view's own map, so its callback takes the weak handle: a strong one
        // would make the view keep itself alive.
        UtilityContext context{.id = id,
                               .store = view.store,
                               .open_utility = [self = view.self](std::string_view target, std::string text,
                                                                  gui::Window& w, runtime::App& a) {
                                   open_utility_with_text(self, target, std::move(text), w, a);
                               }};
        view.pages.emplace(std::string(id), build_tool_page(context, window, cx.app()));
    }
    remember(cx.app(), view.store, id);
    cx.notify();
}

// Does nothing when the page is missing or has no focus function; calling an empty std::function
// would throw.
void focus_current_tool(const UtilitiesView& view, gui::Window& window, runtime::App& app) {
    if (auto found = view.pages.find(std::string(utilities()[view.current].id)); found != view.pages.end())
        if (found->second.focus) found->second.focus(window, app);
}

void select_utility(const runtime::WeakEntity<UtilitiesView>& view, std::size_t index, gui::Window& window,
                    runtime::App& app) {
    (void)view.update(app, [&](UtilitiesView& v, runtime::Context<UtilitiesView>& cx) {
        show_utility(v, index, window, cx);
        focus_current_tool(v, window, app);
    });
}

// An unknown id drops the text and leaves the current tool as it is. Otherwise show_utility comes
// first, since a tool not shown before has no page to take the text. A page without set_text is
// still shown and focused.
void open_utility_with_text(const runtime::WeakEntity<UtilitiesView>& view, std::string_view id, std::string text,
                            gui::Window& window, runtime::App& app) {
    (void)view.update(app, [&](UtilitiesView& v, runtime::Context<UtilitiesView>& cx) {
        const std::optional<std::size_t> index = utility_index(id);
        if (!index) return;
        show_utility(v, *index, window, cx);
        if (auto found = v.pages.find(std::string(id)); found != v.pages.end()) {
            if (found->second.set_text) found->second.set_text(std::move(text), window, app);
            if (found->second.focus) found->second.focus(window, app);
        }
    });
}

QSizeF dialog_size(const gui::Window& window) {
    const float rem = window.rem_size();
    const QSizeF viewport = window.viewport_size();
    const auto fit = [](float value, float low, float high) {
        return std::min(std::max(value, std::min(value, low)), high);
    };
    // With a rem of 16 px and a window of 1280 by 800, the width of 1200 is cut to 1040 and the
    // height stays 620, under its limit of 640. A window narrower than 80 px or lower than 180 px
    // gives a negative size, which the callers raise to zero.
    const float width = fit(static_cast<float>(viewport.width()) - 80, 42.5f * rem, 65 * rem);
    const float height = fit(static_cast<float>(viewport.height()) - 180, 23.75f * rem, 40 * rem);
    return {width, height};
}

}  // namespace utils
